#include "BlockingWork.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <utility>

#include "Cp1254.h"
#include "HttpsHeaderFetch.h"
#include "WinSocket.h"

namespace velmora {

BlockingWork::~BlockingWork() { WaitForPreload(); }

void BlockingWork::Run(const Job& job) {
  if (running_) {
    job(abandon_);
    return;
  }
  running_ = true;
  abandon_ = false;
  std::exception_ptr failure;
  std::atomic<bool> done = false;
  QEventLoop loop;
  std::thread worker([&] {
    try {
      job(abandon_);
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  {
    SocketRecordHold held;
    loop.exec(QEventLoop::ExcludeSocketNotifiers | QEventLoop::ExcludeUserInputEvents);
    // The loop ended before the job: the application is exiting, and a new
    // loop would return at once, again and again. Nothing is painted any
    // more; the job is told to stop and waited for.
    if (!done) abandon_ = true;
  }
  worker.join();
  running_ = false;
  if (failure) std::rethrow_exception(failure);
}

void BlockingWork::StartPreload(std::string extraCaFile) {
  if (preloader_.joinable()) return;
  preloader_ = std::thread([file = std::move(extraCaFile)] {
    PrepareHttps(file);
    Cp1254Characters();
  });
}

void BlockingWork::WaitForPreload() {
  if (preloader_.joinable()) preloader_.join();
}

}  // namespace velmora
