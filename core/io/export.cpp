/*
 * Turns an open vault's records into CSV or pretty JSON text and writes it to a private file. Each
 * document is built in one reserved SecretString so that growth does not scatter copies of
 * passwords. Both export entry points hold the slot's mutex from the locked check until the write
 * ends, and a locked vault fails before any text is built. There are two CSV layouts: the
 * five-column records export and a seven-column offboarding export that adds folder and TOTP.
 */
#include "core/io/export.h"

#include <mutex>

#include "core/base/secret.h"
#include "core/io/io_texts.h"
#include "core/io/private_file.h"
#include "core/json/writer.h"
#include "core/vault/record_json.h"

namespace quillock {

namespace {

constexpr std::string_view kRecordsCsvHeader = "Title,UserName,Password,URL,Notes\n";
constexpr std::string_view kOffboardingCsvHeader = "Title,UserName,Password,URL,Notes,Folder,TOTP\n";

// Every double quote doubled, straight into `out`: no temporary copy of a
// password is left behind.
void append_escaped(std::string& out, std::string_view field) {
  // For example a"b becomes a""b, and append_csv_field then wraps it as "a""b".
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
}

void append_csv_field(std::string& out, std::string_view field) {
  out += '"';
  append_escaped(out, field);
  out += '"';
}

void append_five_fields(std::string& out, const Record& r) {
  append_csv_field(out, r.title);
  out += ',';
  append_csv_field(out, r.username);
  out += ',';
  append_csv_field(out, r.password);
  out += ',';
  append_csv_field(out, r.url);
  out += ',';
  append_csv_field(out, r.notes);
}

enum class ExportFormat { kCsv, kJson };

// Room for a whole document up front, so that growing it does not leave
// copies of passwords behind in released memory. CSV at most doubles a text
// (quotes); the pretty JSON holds the compact JSON plus its indentation.
std::size_t document_capacity(const VaultData& data, ExportFormat kind) {
  // With 10 records and 3 folders, the JSON reserve is the compact bound plus 1600 plus 48 bytes.
  if (kind == ExportFormat::kJson) {
    constexpr std::size_t kIndentPerRecord = 160;  // 13 lines of up to 12 spaces
    return vault_data_json_bound(data) + kIndentPerRecord * data.records.size() + 16 * data.folders.size();
  }
  std::size_t n = 256;
  // The 256 allows for the header, and 64 per record for quotes, commas and the newline, on top of
  // twice the record's text.
  for (const Record& r : data.records) n += 64 + 2 * record_text_size(r);
  return n;
}

}  // namespace

std::string escape_csv_field(std::string_view field) {
  std::string out;
  // Reserves only the input size; each quote adds one byte beyond it.
  out.reserve(field.size());
  append_escaped(out, field);
  return out;
}

void write_records_csv(const std::vector<Record>& records, std::string& out) {
  out += kRecordsCsvHeader;
  for (const Record& r : records) {
    append_five_fields(out, r);
    out += '\n';
  }
}

void write_offboarding_csv(const std::vector<Record>& records, std::string& out) {
  out += kOffboardingCsvHeader;
  for (const Record& r : records) {
    append_five_fields(out, r);
    out += ',';
    append_csv_field(out, r.folder);
    out += ',';
    // A record without a TOTP secret still gets an empty quoted field, which keeps seven columns.
    append_csv_field(out, r.totp_secret ? std::string_view(*r.totp_secret) : std::string_view());
    out += '\n';
  }
}

void write_vault_json(const VaultData& data, std::string& out) {
  json::Writer w(out, /*pretty=*/true);
  w.begin_object();
  w.key("records");
  w.begin_array();
  for (const Record& r : data.records) write_record(w, r);
  w.end_array();
  w.key("folders");
  w.begin_array();
  for (const std::string& f : data.folders) w.string(f);
  w.end_array();
  w.end_object();
}

Result<void> export_to_file(VaultSlot& slot, std::string_view path, std::string_view format) {
  ExportFormat kind;
  // The format is checked before the lock, so an unknown one fails even when the vault is locked.
  if (format == "csv") {
    kind = ExportFormat::kCsv;
  } else if (format == "json") {
    kind = ExportFormat::kJson;
  } else {
    return fail(unsupported_format(format));
  }

  std::lock_guard lock(slot.mutex);
  if (!slot.vault) return fail(AppError::vault_locked());
  // The document holds every password in the clear: wiped once written.
  SecretString document;
  document.str().reserve(document_capacity(slot.vault->data, kind));
  if (kind == ExportFormat::kCsv) {
    write_records_csv(slot.vault->data.records, document.str());
  } else {
    write_vault_json(slot.vault->data, document.str());
  }
  return write_private_file(path, document.str(), slot.vault->file_path);
}

Result<std::size_t> export_offboarding(VaultSlot& slot, std::string_view path) {
  std::lock_guard lock(slot.mutex);
  if (!slot.vault) return fail(AppError::vault_locked());
  SecretString document;
  document.str().reserve(document_capacity(slot.vault->data, ExportFormat::kCsv));
  write_offboarding_csv(slot.vault->data.records, document.str());
  if (auto written = write_private_file(path, document.str(), slot.vault->file_path); !written) {
    return fail(written.error());
  }
  // Reports how many records went into the file, read while the lock is still held.
  return slot.vault->data.records.size();
}

}  // namespace quillock
