#pragma once
  #  include   <core/format.h>
#include "tests/support/builder.h"  // reported
 # include  <sys/stat.h>  // reported
