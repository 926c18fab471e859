// The project file's identity and layout: what makes an SQLite file a project (application id
// "QMRE", the format number in the user version), how a new file gets the current layout, how a file
// is examined before use, and how files of formats 1 to 10 are brought to the current format one
// committed step at a time.
#pragma once

#include <cstdint>
#include <string>

namespace quillmere {

class Database;

namespace Schema {

/// The four characters "QMRE" read as a big-endian 32-bit integer.
inline constexpr std::int64_t applicationID = 1364021829;
/// The format written by this build; older formats are migrated, newer ones refused.
inline constexpr std::int64_t currentFormat = 11;

/// Writes the complete current layout into a new, empty database and stamps it, in one immediate
/// transaction (a failure leaves no tables). Throws SQLiteError.
void create(Database& database);

/// Succeeds for a project file of the current format or lower; writes nothing. Throws
/// ProjectError::notAProject (another application id, or not an SQLite file at all),
/// ProjectError::newerFormat, or SQLiteError.
void validate(Database& database);

/// Refuses a validated file that lacks the tables of the format it is stamped with: a file that
/// holds none of them is not ours (ProjectError::notAProject, as another program's file carrying our
/// application id), one that lacks some is damaged (ProjectError::corrupt "missing table(s) …").
/// Reads only, so a refused file is left exactly as it was. Throws SQLiteError as well.
void requireTables(Database& database);

/// Brings a validated file of an older format to the current one, each step in its own immediate
/// transaction stamped with its new format, so a failure leaves the file at the last completed
/// format. Does nothing at the current format or above. Must not be called inside a transaction.
/// Throws SQLiteError, or ProjectError::corrupt when flattening versions leaves dangling references.
/// Then sets up the change stamps when the file lacks them, ignoring a failure to.
void migrate(Database& database);

/// Whether the file keeps a change stamp per version (the table "version_changes" and its triggers,
/// each exactly as this build writes them): a stamp that did not move between two reads then proves
/// that the version's nodes, connections, legend, undo log and handle counter did not change.
/// Reads only. Throws SQLiteError.
bool changeStampsKept(Database& database);
/// Whether the change stamps are kept (changeStampsKept) and the file holds no other trigger: then
/// a large write may leave its stamp triggers off and move the version's stamp itself, once (see
/// stampVersion). Reads only. Throws SQLiteError.
bool onlyChangeStampTriggers(Database& database);
/// What the stamp triggers do for each row of the version that a statement changes.
void stampVersion(Database& database, const std::string& versionID);
/// Adds whatever is missing of the change stamps in one immediate transaction (nothing when they
/// are all there), giving every version a stamp. Not part of the format: files that have them open
/// in builds that do not know them. Throws SQLiteError.
void keepChangeStamps(Database& database);

}  // namespace Schema
}  // namespace quillmere
