#!/usr/bin/python3
"""Detail kept by resized copies of a photo: the variance of the Laplacian of
each copy against that of the photo resized to the same size with Pillow's
Lanczos filter (1.0 keeps as much fine detail as Lanczos, lower is blurrier).

    /usr/bin/python3 bench/detail.py PHOTO RESIZED...

prints one ratio per RESIZED image, in the order given. Copies with black
bars are compared over the whole frame, so give photos of the frame's shape.
"""
import sys

from PIL import Image


def laplacian_variance(image):
    grey = image.convert("L")
    w, h = grey.size
    p = grey.tobytes()
    total = 0
    squares = 0
    n = 0
    for y in range(1, h - 1):
        row = y * w
        for x in range(row + 1, row + w - 1):
            v = p[x - 1] + p[x + 1] + p[x - w] + p[x + w] - 4 * p[x]
            total += v
            squares += v * v
            n += 1
    mean = total / n
    return squares / n - mean * mean


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    photo = Image.open(sys.argv[1])
    photo.load()
    references = {}
    for path in sys.argv[2:]:
        resized = Image.open(path)
        if resized.size not in references:
            references[resized.size] = laplacian_variance(photo.resize(resized.size, Image.LANCZOS))
        print("%.3f" % (laplacian_variance(resized) / references[resized.size]))


main()
