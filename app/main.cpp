#include "app/run.h"

int main() { quillock::app::run(); }
