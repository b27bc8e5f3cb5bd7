// The --json event stream: its writers live in records/, shared with the fleet window's
// reports so that both records agree; the command line names them here as it always has.
#pragma once

#include "records/json_events.h"

namespace ostrel::cli {

using records::EndEvent;
using records::HexBytes;
using records::IdentifiedEvent;
using records::InspectedEvent;
using records::LibraryEvent;
using records::NoAnswerEvent;
using records::ProgressEvent;
using records::ResultEvent;
using records::RetryEvent;
using records::RunEvent;
using records::SkippedEvent;
using records::StartedEvent;
using records::StatusEvent;
using records::SummaryEvent;
using records::WarningEvent;

}  // namespace ostrel::cli
