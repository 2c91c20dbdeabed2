#include "ProcessorImpl.h"

#include "ProgressReporter.h"

#include "fileio/FileExceptions.h"

namespace TAVO {

void Processor::save(QString path, ProgressReporter *)
{
    throw Vortel::FileOperationFailed(path, "save");
}

}
