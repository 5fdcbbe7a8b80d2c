#include "pictureahead.h"

#include "components/utillib/utillib.h"
#include "platform/win16/dialogs.h"
#include "platform/win16/dospath.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

/**
 * How long the window waits for the thread before it lets its events run: a
 * picture that is ready, or nearly, is taken without any event running in
 * between, as when the window decoded it itself; a stalled one never keeps
 * input waiting longer than this.
 */
constexpr std::chrono::milliseconds WaitSlice{10};

/** Pictures prepared and not taken (the show's size changed meanwhile, say) are let go beyond these. */
constexpr std::size_t MaxPrepared = 8;

} // namespace

struct PictureAhead::Task {
    std::function<void()> work;
    bool done = false; ///< under Shared::mutex
};

struct PictureAhead::Shared {
    std::mutex mutex;
    std::condition_variable wake; ///< work to do, or the end
    std::condition_variable done; ///< a task is done
    std::deque<std::shared_ptr<Task>> queue;
    bool stop = false;
    std::thread thread;
    /** What was prepared and not yet taken; touched by the tasks alone, one at a time. */
    std::vector<std::pair<Request, Result>> prepared;

    void work()
    {
        for (;;) {
            std::shared_ptr<Task> task;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stop || !queue.empty(); });
                if (stop) {
                    return;
                }
                task = std::move(queue.front());
                queue.pop_front();
            }
            runTask(*task);
        }
    }

    void runTask(Task &task)
    {
        // Only an allocation can fail in there: the picture then counts as unreadable.
        try {
            task.work();
        } catch (...) {
        }
        const std::lock_guard lock(mutex);
        task.done = true;
        done.notify_all();
    }

    std::vector<std::pair<Request, Result>>::iterator find(const Request &request)
    {
        return std::find_if(prepared.begin(), prepared.end(),
                            [&request](const auto &entry) { return entry.first == request; });
    }
};

PictureAhead::PictureAhead()
    : m_shared(std::make_shared<Shared>())
{
    try {
        m_shared->thread = std::thread([shared = m_shared] { shared->work(); });
    } catch (const std::system_error &) {
        // No thread to be had: every task runs on the window's thread as it is posted.
    }
}

PictureAhead::~PictureAhead()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->stop = true;
        m_shared->wake.notify_all();
    }
    if (m_shared->thread.joinable()) {
        m_shared->thread.join();
    }
}

void PictureAhead::post(const std::shared_ptr<Task> &task)
{
    if (!m_shared->thread.joinable()) {
        m_shared->runTask(*task);
        return;
    }
    const std::lock_guard lock(m_shared->mutex);
    m_shared->queue.push_back(task);
    m_shared->wake.notify_all();
}

bool PictureAhead::wait(const std::shared_ptr<Task> &task, const Stopped &stopped)
{
    std::unique_lock lock(m_shared->mutex);
    for (;;) {
        if (m_shared->done.wait_for(lock, WaitSlice, [&task] { return task->done; })) {
            return true;
        }
        lock.unlock();
        if (stopped && stopped()) {
            return false;
        }
        platform::DoEvents();
        if (stopped && stopped()) {
            return false;
        }
        lock.lock();
    }
}

void PictureAhead::prepare(const Request &request)
{
    prepare([request]() -> std::optional<Request> { return request; });
}

void PictureAhead::prepare(std::function<std::optional<Request>()> find)
{
    auto task = std::make_shared<Task>();
    task->work = [shared = m_shared.get(), find = std::move(find)] {
        const std::optional<Request> request = find();
        if (!request || shared->find(*request) != shared->prepared.end()) {
            return;
        }
        shared->prepared.emplace_back(*request, std::make_shared<const Picture>(make(*request)));
        if (shared->prepared.size() > MaxPrepared) {
            shared->prepared.erase(shared->prepared.begin());
        }
    };
    post(task);
}

PictureAhead::Result PictureAhead::take(const Request &request, const Stopped &stopped)
{
    auto taken = std::make_shared<Result>();
    auto task = std::make_shared<Task>();
    task->work = [shared = m_shared.get(), request, taken] {
        const auto entry = shared->find(request);
        if (entry != shared->prepared.end()) {
            if (stillCurrent(request, *entry->second)) {
                *taken = entry->second;
            }
            shared->prepared.erase(entry);
        }
        if (!*taken) {
            *taken = std::make_shared<const Picture>(make(request));
        }
    };
    post(task);
    if (!wait(task, stopped)) {
        return nullptr;
    }
    return *taken;
}

bool PictureAhead::run(std::function<void()> job, const Stopped &stopped)
{
    auto task = std::make_shared<Task>();
    task->work = std::move(job);
    post(task);
    return wait(task, stopped);
}

PictureAhead::Picture PictureAhead::make(const Request &request)
{
    Picture made;
    made.found = utillib::fcount(request.picture) > 0;
    if (!made.found) {
        return made;
    }
    made.loaded = ImageMan::prepare(platform::dos::toHost(request.picture), request.landscapeZoom, request.portraitZoom);
    if (!request.fitted() || !made.loaded.picture) {
        return made;
    }
    const QSize own = made.loaded.picture->ownSize();
    const QSize fit = own.width() < own.height() ? request.portraitFit : request.landscapeFit;
    if (!request.copy.isEmpty()) {
        made.copyFound = utillib::fcount(request.copy) > 0;
        if (made.copyFound) {
            made.copyHost = platform::dos::toHost(request.copy);
            // Stamped before it is read: a copy written meanwhile is fitted again when it is taken.
            made.copyStamp = ImageMan::FileStamp::of(made.copyHost);
            made.drawn = ImageMan::fitted(made.copyHost, {}, fit, request.ratio);
        }
    }
    made.source = made.drawn ? request.copy : request.picture;
    made.drawnFit = fit;
    made.drawnRatio = request.ratio;
    if (!made.drawn) {
        made.drawn = ImageMan::fitted(QString(), made.loaded.picture, fit, request.ratio);
    }
    return made;
}

bool PictureAhead::stillCurrent(const Request &request, const Picture &picture)
{
    const bool found = utillib::fcount(request.picture) > 0;
    if (found != picture.found) {
        return false;
    }
    if (!found) {
        return true;
    }
    const ImageMan::Prepared &loaded = picture.loaded;
    if (loaded.stamp.bytes < 0 || platform::dos::toHost(request.picture) != loaded.hostPath
        || ImageMan::FileStamp::of(loaded.hostPath) != loaded.stamp) {
        return false;
    }
    if (!request.fitted() || request.copy.isEmpty() || !loaded.picture) {
        return true;
    }
    const bool copyFound = utillib::fcount(request.copy) > 0;
    if (copyFound != picture.copyFound) {
        return false;
    }
    return !copyFound
           || (platform::dos::toHost(request.copy) == picture.copyHost
               && ImageMan::FileStamp::of(picture.copyHost) == picture.copyStamp);
}
