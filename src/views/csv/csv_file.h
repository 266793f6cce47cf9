#pragma once

#include <QString>
#include <memory>

#include "views/csv/csv_writer.h"

namespace telsoren::views {

// Replaces any file at path with a new, empty one for a CSV log. Null, with the reason in error, when
// the file cannot be created.
std::unique_ptr<CsvOutput> CreateCsvFile(const QString& path, QString* error);

}  // namespace telsoren::views
