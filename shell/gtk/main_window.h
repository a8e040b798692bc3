#pragma once

typedef struct _GtkWindow GtkWindow;

namespace quillock::shell {

// The program's single window, for the facilities that parent native boxes
// and choosers on it. Kept apart from ShellHost so that the bridge's
// interfaces name no toolkit type.
class MainWindow {
 public:
  virtual ~MainWindow() = default;

  // Main thread only; never null while a facility call runs (calls start
  // after the window).
  virtual GtkWindow* main_window() = 0;
};

}  // namespace quillock::shell
