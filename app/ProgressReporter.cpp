#include "ProgressReporter.h"

namespace TAVO {

ProgressReporter::~ProgressReporter() {}

}
