#include "engine/term3270/tests/fixture.h"
