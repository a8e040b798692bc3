#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.h"
#include "core/vault/record.h"

namespace quillock::host {

// The records whose title, username or url contain `query`, both sides
// lowercased by the full Unicode mapping (no locale, Final_Sigma, U+0130 ->
// "i" + U+0307), compared as bytes. The empty query selects every record.
// The result points into `records`, in their order; nothing is copied.
//
// The extension asks for the logins of the site in front of the user, so
// only the members that name a site's login are searched: a hit in notes or
// a folder name would offer logins for other sites. The page's search of
// all a record's texts is record_text_matches_query in core/commands.
std::vector<const Record*> filter_records_by_site_query(std::span<const Record> records,
                                                        std::string_view query);

// The reply for an opened vault's records:
// {"records":[{folder,hasTotp,id,title,url,username}...],"type":"search_result"},
// one entry per selected record in stored order; no secret of a record.
std::string search_reply(std::span<const Record> records, std::string_view query);

// Answers a "search" request: opens the vault named by `vaultPath` with
// `masterPassword` for this request alone and replies with search_reply, or
// with the error reply carrying the open's message. The vault is released before
// this returns.
std::string handle_search(const json::Value& request);

}  // namespace quillock::host
