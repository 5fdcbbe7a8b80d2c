#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

/**
 * The image control: loads a picture file, can reduce it to 256 colours, and
 * draws it zoomed from its top-left corner. A control that has been handed a
 * picture does not repaint by itself; whatever part of its window is
 * invalidated and updated (platform/region.h) is repainted from the current
 * picture, and only that part.
 *
 * Property names follow the control as the show window uses it.
 */
class ImageMan : public QWidget {
    Q_OBJECT

public:
    /** A decoded picture and the colour count its file gave. */
    struct Picture {
        QImage image;
        qint64 colors = 0;
        /** The picture's own size when image holds it reduced; invalid when image is the whole picture. */
        QSize size;
        /** The percentage of size at which image holds the picture. */
        int zoom = 100;
        /** image is the display's picture, made by fitted(): it is drawn as it is, whatever the zoom. */
        bool fitted = false;
        /** Where a fitted image lies in the display, in device pixels; black around it. */
        QPoint origin;
        /** The picture's own size, as ImageWidth and ImageHeight tell it. */
        QSize ownSize() const { return size.isValid() ? size : image.size(); }
    };
    /** A picture shared between controls without copying its pixels. */
    using Handle = std::shared_ptr<const Picture>;

    /** What identifies a file's content without reading it: it is unchanged while these are. */
    struct FileStamp {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 bytes = -1;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        bool operator==(const FileStamp &) const = default;
        /** @return the stamp of the file at hostPath now; bytes -1 when there is none */
        static FileStamp of(const QString &hostPath);
    };

    /**
     * A picture decoded ahead, on any thread, before the control that shows
     * it asks for it: what setImageFile would load from one file at the given
     * zooms, or what fitted() would make of it at the given size. A control
     * takes it only for the same file, still unchanged (its stamp), asked for
     * in the same way.
     */
    struct Prepared {
        QString hostPath;
        FileStamp stamp;
        int landscapeZoom = 0;
        int portraitZoom = 0;
        /** fitted(): the size and ratio it was fitted at; invalid for a loaded picture */
        QSize fit;
        qreal ratio = 1;
        /** null when the file held no readable picture */
        Handle picture;
        /** the error text of a file that held none */
        QString error;
    };
    /** Decodes the picture file at hostPath as setImageFile would at these load zooms. Runs on any thread. */
    static Prepared prepare(const QString &hostPath, int landscapeZoom, int portraitZoom);
    /**
     * The own size that loading the picture file at hostPath gives, told by its header alone: for a
     * colour JPEG that is not turned. @return an invalid size for any other file. Runs on any thread.
     */
    static QSize headerSize(const QString &hostPath);
    /** Fits the picture file at hostPath as fitted() would, without a fallback. Runs on any thread. */
    static Prepared prepareFitted(const QString &hostPath, QSize size, qreal ratio);

    /** Palette codes for setPaletteMode. */
    enum PaletteCode : int {
        PaletteNone = 0,      ///< keep the picture's own colours
        PaletteOptimised = 3, ///< a 256-colour palette chosen for this picture
    };

    /** Reduction codes for setReduceMode; a code other than these does nothing. */
    enum ReduceCode : int {
        ReduceNone = 0,     ///< leave the picture as it is
        ReduceNearest = 1,  ///< map every pixel to the nearest palette colour
        ReduceDithered = 4, ///< map with error-diffusion dithering
    };

    /** Pictures whose header reports more pixels than this load as no picture. */
    static constexpr qint64 MaxPixels = 50'000'000;
    /**
     * Memory the decoder may allocate for a picture, in megabytes: a backstop
     * above MaxPixels at 32 bits, for what the size check cannot see.
     */
    static constexpr int DecodeLimitMb = 256;
    /** Larger files are not read at all. */
    static constexpr qint64 MaxFileBytes = 256LL << 20;

    explicit ImageMan(QWidget *parent = nullptr);
    ~ImageMan() override;

    /**
     * Loads the picture file (a DOS or host path), whatever its extension says:
     * the format is taken from the content. "" or an unreadable file leaves the
     * control without a picture. The control is not repainted.
     */
    void setImageFile(const QString &path);
    /**
     * The same, taking the picture of ahead in place of decoding the file
     * when ahead was prepared from this file, unchanged since, at the load
     * zooms of this control. Everything else (the trace, Progress) is as
     * for setImageFile.
     */
    void setImageFile(const QString &path, const Prepared *ahead);
    /**
     * Shows the picture of prepared as if path had been loaded (the trace,
     * Progress), without reading the file or even looking at it: the caller
     * has made sure that prepared is that file as it is now, at this
     * control's load zooms.
     */
    void takePrepared(const QString &path, const Prepared &prepared);
    /** @return the path last given to setImageFile */
    QString ImageFile() const { return m_file; }

    /** @return the picture's width in pixels, 0 without a picture */
    int ImageWidth() const;
    /** @return the picture's height in pixels, 0 without a picture */
    int ImageHeight() const;
    /**
     * @return the number of colours the picture's depth allows: the palette
     * size of an indexed picture, 256 for 8-bit grey, 16777216 for true colour;
     * 0 without a picture
     */
    qint64 ImageColors() const;

    /** Chooses the palette that a later setReduceMode reduces to (PaletteCode). */
    void setPaletteMode(int mode);
    int PaletteMode() const { return m_paletteMode; }
    /**
     * Reduces the current picture at once, when PaletteMode is PaletteOptimised
     * and the picture has more than 256 colours (ReduceCode). Later pictures
     * load with their own colours again.
     */
    void setReduceMode(int mode);
    int ReduceMode() const { return m_reduceMode; }

    /** @return the current picture, null without one */
    Handle ImageHandle() const { return m_picture; }
    /**
     * A picture fitted inside size (device pixels), its shape kept and centred
     * (origin) on black, at the device pixel ratio ratio, to be drawn as it is: from the
     * file at path (a DOS or host path) when that holds a readable picture, a
     * JPEG decoded straight at a reduced size where that still covers the fit;
     * otherwise scaled from fallback. Both are scaled smoothly. @return null
     * when neither holds a picture
     */
    static Handle fitted(const QString &path, const Handle &fallback, QSize size, qreal ratio);
    /** The same, taking the fit of ahead for path when it was prepared from that file, unchanged, at this fit. */
    static Handle fitted(const QString &path, const Handle &fallback, QSize size, qreal ratio, const Prepared *ahead);

    /** Takes over another control's picture without copying it and without repainting. */
    void setImageHandle(Handle picture);

    /** Draws the picture at this percentage of its own size. Does not repaint. */
    void setZoomPercent(int percent);
    int ZoomPercent() const { return m_zoom; }

    /**
     * The zooms at which the pictures loaded from now on will be shown, for
     * landscape (and square) and for portrait pictures; 0 or 100: at their own
     * size. A JPEG to be shown smaller is decoded at a reduced size and
     * scaled once, smoothly, while it loads; its ImageWidth and ImageHeight
     * stay its own.
     */
    void setLoadZoom(int landscape, int portrait)
    {
        m_loadZoomLandscape = landscape;
        m_loadZoomPortrait = portrait;
    }

    /** Whether loading raises Progress; nothing else depends on it. */
    void setProgressEvents(bool on) { m_progressEvents = on; }
    bool ProgressEvents() const { return m_progressEvents; }

    /** Repaints the whole control now. */
    void redraw();

    /** @return the window that the platform's region calls act on */
    QWidget *hWnd() { return this; }

    void setLeft(int left) { move(left, y()); }
    void setTop(int top) { move(x(), top); }
    void setWidth(int width) { resize(width, height()); }
    void setHeight(int height) { resize(width(), height); }

    /** @return the picture as drawn: zoomed, in the display's format; scaled once per picture and zoom */
    QImage displayImage() const;
    /** @return how many times a picture has been scaled for display */
    int scaleCount() const { return m_scaleCount; }

signals:
    /** key: virtual key code; shift: 1 Shift, 2 Ctrl, 4 Alt. */
    void KeyDown(int key, int shift);
    /** The character typed, as its 8-bit code. */
    void KeyPress(int ascii);
    void KeyUp(int key, int shift);
    /** button: 1 left, 2 right, 4 middle; x, y in the control's pixels. */
    void MouseDown(int button, int shift, int x, int y);
    void MouseUp(int button, int shift, int x, int y);
    /** button: the buttons held during the movement. */
    void MouseMove(int button, int shift, int x, int y);
    /** Loading progress, 0 when a file starts loading and 100 when it is done (while ProgressEvents is on). */
    void Progress(int percent);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    /** @return an error text, empty when the picture was read */
    /** fit: when valid, a JPEG larger than fits inside it may be decoded smaller, still covering the fit. */
    static QString load(const QString &hostPath, Picture &picture, int landscapeZoom = 0, int portraitZoom = 0,
                        QSize fit = {});
    static std::optional<QString> loadPlainJpeg(const QByteArray &bytes, Picture &picture, int landscapeZoom,
                                                int portraitZoom);
    /** The size a picture of stored size is decoded to for fit, invalid when it is no larger. */
    static QSize reducedFor(QSize stored, QSize fit);
    /** A colour JPEG, not turned, decoded and resampled to target; @return an error text, empty on success */
    static QString loadReducedJpeg(const QByteArray &bytes, QSize stored, QSize target, int zoom, Picture &picture);
    /** fitted() of a host path; ahead: a fit prepared for it, already found to match */
    static Handle fittedHost(const QString &hostPath, const Handle &fallback, QSize size, qreal ratio,
                             const Prepared *ahead);
    void setPicture(Handle picture);
    /** The end of loading path: shows loaded, or no picture for error, as the trace and Progress tell. */
    void showLoaded(const QString &path, Handle loaded, const QString &error);
    void reduceColors(bool dither);

    QString m_file;
    Handle m_picture;
    int m_zoom = 100;
    int m_paletteMode = PaletteNone;
    int m_reduceMode = ReduceNone;
    bool m_progressEvents = true;
    int m_loadZoomLandscape = 0;
    int m_loadZoomPortrait = 0;

    // The zoomed picture, made on first use after the picture or zoom changed.
    mutable QImage m_display;
    mutable bool m_displayValid = false;
    mutable int m_scaleCount = 0;
};
