#pragma once

#include "components/imageman/imageman.h"

#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

/**
 * The show's pictures, read, decoded and fitted to the display on a thread of
 * their own: the next picture is prepared while the current one stands, and
 * the window's thread only takes it. Whatever touches the picture folder (the
 * existence checks, the catalogue, the reads) happens on that thread too, so
 * that a folder on a share that stops answering never holds the window: while
 * the window waits for a result it goes on serving its events, and input or a
 * signal ends the show there at once.
 *
 * The thread works through what it is given in order. Destroying this waits
 * for what the thread is doing; a show that ends with the program leaves the
 * thread to the process's end instead (nothing of it is written anywhere).
 */
class PictureAhead {
public:
    /** One picture and how the show draws it; equal requests are prepared once. */
    struct Request {
        QString picture; ///< the picture file, as a DOS path (found without regard to case)
        int landscapeZoom = 0;
        int portraitZoom = 0;
        /** The high-resolution copy, as a DOS path; empty when the show draws the picture as it is. */
        QString copy;
        QSize landscapeFit; ///< the display's size in device pixels for a landscape (or square) picture
        QSize portraitFit;
        qreal ratio = 1;
        /** Whether the picture is fitted to the display at all (from its copy, else from itself). */
        bool fitted() const { return !landscapeFit.isEmpty() && !portraitFit.isEmpty(); }
        bool operator==(const Request &) const = default;
    };

    /** What the show needs of a picture, made from the folder as it was when it was taken. */
    struct Picture {
        /** The picture file was there (a missing one is skipped). */
        bool found = false;
        /** The file decoded at the request's zooms, or the reason it held no picture. */
        ImageMan::Prepared loaded;
        /** Fitted to the display for the picture's shape, when the request fits: from the copy, else the picture. */
        ImageMan::Handle drawn;
        /** The DOS path drawn is made from. */
        QString source;
        /** The size and device pixel ratio drawn is fitted at. */
        QSize drawnFit;
        qreal drawnRatio = 1;
        /** Whether the copy was there, and what it was then: taking the picture sees whether it still is. */
        bool copyFound = false;
        QString copyHost;
        ImageMan::FileStamp copyStamp;
    };
    using Result = std::shared_ptr<const Picture>;
    /** True once the window no longer waits: the show has ended. */
    using Stopped = std::function<bool()>;

    PictureAhead();
    ~PictureAhead();
    PictureAhead(const PictureAhead &) = delete;
    PictureAhead &operator=(const PictureAhead &) = delete;

    /** Starts preparing the picture of request, unless it is prepared already. Returns at once. */
    void prepare(const Request &request);
    /**
     * The same for the request that find gives on the thread (the picture
     * named first by the catalogue, say, which is read there); none: nothing.
     */
    void prepare(std::function<std::optional<Request>()> find);
    /**
     * The picture of request as the folder holds it now: the one prepared
     * ahead while its files are unchanged, else made afresh. Waits for the
     * thread while letting the window's events run. @return null when the
     * show stopped first
     */
    Result take(const Request &request, const Stopped &stopped);
    /**
     * Runs job on the thread, after everything asked before, and waits for it
     * as take() does. @return false when the show stopped first: the job may
     * still run then, and must hold what it touches itself.
     */
    bool run(std::function<void()> job, const Stopped &stopped);

    /** What the thread does for a request: everything the show needs of the picture. Runs on any thread. */
    static Picture make(const Request &request);
    /** Whether a picture made for request still stands for the folder as it is now. Runs on any thread. */
    static bool stillCurrent(const Request &request, const Picture &picture);

private:
    struct Shared;
    struct Task;
    void post(const std::shared_ptr<Task> &task);
    bool wait(const std::shared_ptr<Task> &task, const Stopped &stopped);

    std::shared_ptr<Shared> m_shared;
};
