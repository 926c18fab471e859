// The record of a connection's own commits and the one decision on those a log took away (see
// OwnCommits.hpp).
#include "Store/Companions/OwnCommits.hpp"

#include "Store/Companions/LogOwner.hpp"

#include <algorithm>

namespace quillmere {

void OwnCommits::startRecording(sqlite3* handle, CommitMarks& marks, std::int64_t schema) {
  if (!record_) record_ = std::make_unique<OwnChanges>();
  const bool goesOn = detached_;
  detached_ = false;
  marks.recording = record_->start(handle);
  if (!goesOn) schemaAtRecording_ = schema;
  // The commits recorded before are in no record now: taken away, they are told lost.
  else if (!marks.recording) marks.unrecorded = true;
}

void OwnCommits::detachRecording(CommitMarks& marks) noexcept {
  if (!marks.recording || !record_) {
    stopRecording(&marks);
    return;
  }
  record_->detach();
  detached_ = true;
  marks.recording = false;
}

void OwnCommits::stopRecording(CommitMarks* marks) noexcept {
  detached_ = false;
  if (record_) record_->stop();
  if (marks) marks->recording = false;
}

void OwnCommits::takeAway(const std::optional<bool>& writtenOutside, CommitMarks& marks,
                          const std::function<std::int64_t()>& schema) {
  if (writtenOutside != false) writtenOutside_ = true;
  if (writtenOutside == true) {
    // Nothing read through the old log and index now is sound: the commits are lost, and the record
    // still names the nodes the person changed.
    lost_ = true;
    std::string changes;
    noteNodes(!marks.unrecorded && record_ && record_->takeInto(changes) ? &changes : nullptr);
  } else {
    std::string& changes = changes_ ? *changes_ : changes_.emplace();
    // A schema change is no row: recorded changes without it are made again only where the file
    // has it already.
    const std::int64_t now = schema();
    if (now != schemaAtRecording_) schemaWanted_ = now;
    else if (changes.empty()) schemaWanted_ = 0;
    if (marks.unrecorded || !record_ || !record_->takeInto(changes)) lost_ = true;
    noteNodes(lost_ ? nullptr : &changes);
    if (changes_->empty() && !lost_ && schemaWanted_ == 0) changes_.reset();
    // Written by somebody the old index cannot tell: the file may be a copy written in place since,
    // which the changes never go into.
    if (changes_ && !writtenOutside) unsure_ = true;
  }
  stopRecording(&marks);
  marks.unrecorded = false;
}

void OwnCommits::noteHandedOut(const std::optional<HandedOut>& numbers) {
  if (!numbers || !waiting()) return;
  if (!handedOut_) {
    handedOut_ = numbers;
    return;
  }
  // Taken away from more than one log before the decision: the highest of each.
  handedOut_->lastStep = std::max(handedOut_->lastStep, numbers->lastStep);
  for (const auto& [version, next] : numbers->nextHandles) handedOut_->nextHandles.emplace_back(version, next);
}

Reapplied OwnCommits::reapply(sqlite3* handle, std::int64_t schema) const {
  Reapplied outcome = Reapplied::overwrites;
  if (schemaWanted_ == 0 || schema == schemaWanted_) outcome = reapplyOwnChanges(handle, *changes_);
  if (unsure_ && outcome == Reapplied::applied) outcome = Reapplied::overwrites;
  if (outcome == Reapplied::applied) {
    if (handedOut_) keepHandedOut(handle, *handedOut_);
    // Bookkeeping of the file, none of the connection's own changes.
    if (record_) record_->setRecording(false);
    markMadeAgain(handle, leftLog_);
    if (record_) record_->setRecording(true);
  }
  return outcome;
}

CommitsDroppedError OwnCommits::droppedError(const std::filesystem::path& file) const {
  CommitsDroppedError error(file);
  error.setCopiedOver(copiedOver_);
  error.setWrittenOutside(writtenOutside_);
  if (nodes_) error.setOwnNodes(*nodes_);
  return error;
}

void OwnCommits::forget() noexcept {
  changes_.reset();
  lost_ = false;
  copiedOver_ = false;
  writtenOutside_ = false;
  nodes_.emplace();
  handedOut_.reset();
  leftLog_.clear();
  unsure_ = false;
  schemaWanted_ = 0;
}

void OwnCommits::noteNodes(const std::string* changes) {
  if (changes == nullptr) nodes_.reset();
  else if (nodes_) nodes_->merge(rowsAddedOrChanged(*changes, "nodes"));
}

}  // namespace quillmere
