// Tells when what a window's list views show has reached the screen: every
// view whose model changed (rows added, removed, changed or reset) while the
// watch ran has had its viewport painted since its last change. A window
// holds its rows well before it paints them: the views lay out and repaint
// on a later turn of the event loop, so "the last entry is in" ends a
// sign-in too early.
#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <initializer_list>
#include <vector>

namespace velmora::bench {

class RowsPainted : public QObject {
 public:
  explicit RowsPainted(std::initializer_list<QAbstractItemView*> views) {
    for (QAbstractItemView* view : views) {
      const int i = static_cast<int>(watched_.size());
      watched_.push_back({view->viewport(), 0, 0});
      view->viewport()->installEventFilter(this);
      QAbstractItemModel* model = view->model();
      const auto changed = [this, i] { watched_[i].changed = ++tick_; };
      connect(model, &QAbstractItemModel::rowsInserted, this, changed);
      connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
      connect(model, &QAbstractItemModel::dataChanged, this, changed);
      connect(model, &QAbstractItemModel::modelReset, this, changed);
      connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    }
  }
  ~RowsPainted() override {
    for (const Watched& w : watched_) w.viewport->removeEventFilter(this);
  }
  RowsPainted(const RowsPainted&) = delete;
  RowsPainted& operator=(const RowsPainted&) = delete;

  // Every view has changed since the watch began: new lists replaced the
  // ones a window showed before.
  bool EveryViewChanged() const {
    for (const Watched& w : watched_)
      if (w.changed == 0) return false;
    return true;
  }

  // Every view that changed has been painted after its last change.
  bool Painted() const {
    for (const Watched& w : watched_)
      if (w.changed > w.painted) return false;
    return true;
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      for (Watched& w : watched_)
        if (w.viewport == watched) w.painted = ++tick_;
    return false;
  }

 private:
  struct Watched {
    QWidget* viewport;
    long changed;  // the tick of the model's last change, 0 for none
    long painted;  // the tick of the viewport's last paint
  };
  std::vector<Watched> watched_;
  long tick_ = 0;
};

}  // namespace velmora::bench
