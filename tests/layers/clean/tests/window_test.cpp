#include "shell/window.h"
#include "cli/main.h"
#include <unistd.h>
