// A small program that drags a file: a window at the top left of the screen that starts a copy
// drag of the file named on its command line when the mouse moves with the left button down.
// It prints "ready" once its window shows and the drag's outcome when the drag ends.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source final : public QWidget {
 public:
  explicit Source(QString file) : file_(std::move(file)) {}

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!(event->buttons() & Qt::LeftButton) || dragging_) return;
    dragging_ = true;
    auto* drag = new QDrag(this);
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(file_)});
    drag->setMimeData(mime);
    const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    std::printf("dropped %d\n", static_cast<int>(action));
    std::fflush(stdout);
    dragging_ = false;
  }

 private:
  QString file_;
  bool dragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  Source source(QString::fromLocal8Bit(argv[1]));
  source.setWindowFlag(Qt::X11BypassWindowManagerHint);
  source.setGeometry(0, 0, 200, 200);
  source.show();
  QTimer::singleShot(300, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  return app.exec();
}
