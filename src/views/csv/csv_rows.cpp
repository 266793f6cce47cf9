/*
 * Turns telemetry into CSV text: a column table that fixes file order, the banner and header
 * lines, and one data row per call. The header and each row walk the same column set in the same
 * index order, so the k-th value of a row always sits under the k-th checked header. Every field,
 * the last one included, is followed by a comma, like the fixed lines that end with one.
 */
#include "views/csv/csv_rows.h"

#include <charconv>

#include "link/general_float_text.h"

namespace telsoren::views {

namespace {

// The split assumes link::kUserValues equals the 20 user columns of kCsvColumns: with 20, the
// sensors are columns 20..28 and the angles 29..31, which fills all 32.
constexpr int kFirstSensorColumn = link::kUserValues;
constexpr int kFirstAngleColumn = kFirstSensorColumn + 9;

// std::to_chars needs no allocation and no locale; 16 characters hold any int32_t (at most 11 with
// the sign), so the conversion cannot fail and ptr always marks the end of the digits.
void AppendInteger(int32_t value, std::string& out)
{
    char text[16];
    out.append(text, std::to_chars(text, text + sizeof text, value).ptr);
}

}  // namespace

// Entry k is column k everywhere: bit k of a CsvColumnSet, the k-th check box, the k-th header and
// the k-th value of AppendCsvRow.
const std::array<CsvColumn, kCsvColumnCount> kCsvColumns = {{
    {"sCheckBox1", "USER_DATA1"},        {"sCheckBox2", "USER_DATA2"},        {"sCheckBox3", "USER_DATA3"},
    {"sCheckBox4", "USER_DATA4"},        {"sCheckBox5", "USER_DATA5"},        {"sCheckBox6", "USER_DATA6"},
    {"sCheckBox7", "USER_DATA7"},        {"sCheckBox8", "USER_DATA8"},        {"sCheckBox9", "USER_DATA9"},
    {"sCheckBox10", "USER_DATA10"},      {"sCheckBox11", "USER_DATA11"},      {"sCheckBox12", "USER_DATA12"},
    {"sCheckBox13", "USER_DATA13"},      {"sCheckBox14", "USER_DATA14"},      {"sCheckBox15", "USER_DATA15"},
    {"sCheckBox16", "USER_DATA16"},      {"sCheckBox17", "USER_DATA17"},      {"sCheckBox18", "USER_DATA18"},
    {"sCheckBox19", "USER_DATA19"},      {"sCheckBox20", "USER_DATA20"},      {"sCheckBox_accx", "ACC_X"},
    {"sCheckBox_accy", "ACC_Y"},         {"sCheckBox_accz", "ACC_Z"},         {"sCheckBox_gyrx", "GYR_X"},
    {"sCheckBox_gyry", "GYR_Y"},         {"sCheckBox_gyrz", "GYR_Z"},         {"sCheckBox_magx", "MAG_X"},
    {"sCheckBox_magy", "MAG_Y"},         {"sCheckBox_magz", "MAG_Z"},         {"sCheckBox_anglerol", "Angle_ROL"},
    {"sCheckBox_anglepit", "Angle_PIT"}, {"sCheckBox_angleyaw", "Angle_YAW"},
}};

std::string CsvBannerLine(std::string_view site, std::string_view forum)
{
    std::string line = ",■ 欢迎使用Telsoren地面站!!  Telsoren: ";
    line += site;
    line += "  Marudi论坛: ";
    line += forum;
    line += " ■,";
    return line;
}

std::string CsvHeaderLine(CsvColumnSet columns)
{
    std::string line;
    for (int k = 0; k < kCsvColumnCount; ++k) {
        if (columns.test(static_cast<size_t>(k))) {
            line += kCsvColumns[static_cast<size_t>(k)].header;
            line += ',';
        }
    }
    return line;
}

void AppendCsvRow(const link::TelemetryState& t, CsvColumnSet columns, std::string& out)
{
    // Sensor and angle fields are gathered into arrays so the column index can pick them by offset
    // from the first column of their range.
    const int32_t sensors[9] = {t.ACC_X, t.ACC_Y, t.ACC_Z, t.GYRO_X, t.GYRO_Y, t.GYRO_Z, t.MAG_X, t.MAG_Y, t.MAG_Z};
    const float angles[3] = {t.ANGLE_X, t.ANGLE_Y, t.ANGLE_Z};
    for (int k = 0; k < kCsvColumnCount; ++k) {
        if (!columns.test(static_cast<size_t>(k))) {
            continue;
        }
        // The range of k chooses the source: with 20 user columns, k = 23 is sensors[3] (GYRO_X
        // under GYR_X), and k = 30 is angles[1] (ANGLE_Y under Angle_PIT).
        if (k < kFirstSensorColumn) {
            link::AppendGeneralFloatText(t.USER_DATA[static_cast<size_t>(k)], out);
        } else if (k < kFirstAngleColumn) {
            AppendInteger(sensors[k - kFirstSensorColumn], out);
        } else {
            link::AppendGeneralFloatText(angles[k - kFirstAngleColumn], out);
        }
        out += ',';
    }
}

}  // namespace telsoren::views
