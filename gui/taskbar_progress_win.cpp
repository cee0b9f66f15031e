#include "gui/taskbar_progress.h"

#include <shobjidl.h>
#include <windows.h>

#include <QWidget>

namespace reelhaul {

// The taskbar interface is asked for on first use: the window's handle exists only once it is
// shown, and Explorer may not run at all (then every call is a no-op).
struct TaskbarProgress::Impl {
  QWidget* window = nullptr;
  ITaskbarList3* taskbar = nullptr;
  bool tried = false;
  bool showing = false;

  ITaskbarList3* get() {
    if (!tried) {
      tried = true;
      void* object = nullptr;
      if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3, &object))) {
        taskbar = static_cast<ITaskbarList3*>(object);
        if (FAILED(taskbar->HrInit())) {
          taskbar->Release();
          taskbar = nullptr;
        }
      }
    }
    return taskbar;
  }
  HWND handle() const { return reinterpret_cast<HWND>(window->window()->winId()); }
};

TaskbarProgress::TaskbarProgress(QWidget* window) : impl_(std::make_unique<Impl>()) { impl_->window = window; }

TaskbarProgress::~TaskbarProgress() {
  if (impl_->taskbar != nullptr) impl_->taskbar->Release();
}

void TaskbarProgress::show_progress(int value, int maximum) {
  ITaskbarList3* taskbar = impl_->get();
  if (taskbar == nullptr) return;
  impl_->showing = true;
  if (maximum <= 0) {
    taskbar->SetProgressState(impl_->handle(), TBPF_INDETERMINATE);
    return;
  }
  taskbar->SetProgressState(impl_->handle(), TBPF_NORMAL);
  taskbar->SetProgressValue(impl_->handle(), static_cast<ULONGLONG>(value), static_cast<ULONGLONG>(maximum));
}

void TaskbarProgress::clear() {
  if (!impl_->showing || impl_->taskbar == nullptr) return;
  impl_->showing = false;
  impl_->taskbar->SetProgressState(impl_->handle(), TBPF_NOPROGRESS);
}

}  // namespace reelhaul
