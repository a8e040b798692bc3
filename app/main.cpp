#include "app/run.h"
#include "core/base/huge_pages.h"

int main() {
  // Opening a vault again then finds its memory already mapped.
  quillock::keep_heap();
  quillock::app::run();
}
