/*
 * Cuts the CSV text into lines and comma-separated fields, and picks out tempos and single tracks.
 * Both parse_csv and track_lines start from lines_of, so they see the same lines in the same
 * order; tempo_us works on the records that parse_csv returns.
 */
#include "support/midi_csv.h"

#include <cstdlib>
#include <sstream>

namespace midi_csv {

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::vector<CsvRecord> parse_csv(const std::string &text)
{
    std::vector<CsvRecord> records;
    for (const std::string &line : lines_of(text)) {
        CsvRecord r;
        r.line = line;
        std::vector<std::string> parts;
        std::istringstream cells(line);
        std::string part;
        while (std::getline(cells, part, ',')) {
            // A field of nothing but spaces becomes an empty string and keeps its place, so the
            // fields after it don't shift.
            const size_t a = part.find_first_not_of(' ');
            parts.push_back(a == std::string::npos ? std::string() : part.substr(a));
        }
        if (parts.size() >= 3) {
            r.track = std::atoi(parts[0].c_str());
            r.tick = std::atoi(parts[1].c_str());
            r.type = parts[2];
            r.fields.assign(parts.begin() + 3, parts.end());
        }
        records.push_back(r);
    }
    return records;
}

int tempo_us(const std::vector<CsvRecord> &records)
{
    int tempo = 0;
    for (const CsvRecord &r : records)
        if (r.track == 2 && r.type == "Tempo") tempo = std::atoi(r.fields.at(0).c_str());
    return tempo;
}

std::vector<std::string> track_lines(const std::string &csv, int track)
{
    std::vector<std::string> out;
    // The comma and space end the number: track 1 gives "1, ", which doesn't match a line starting
    // with "10, ".
    const std::string prefix = std::to_string(track) + ", ";
    for (const std::string &line : lines_of(csv))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

} // namespace midi_csv
