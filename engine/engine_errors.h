// Every code the engine raises of its own.
#pragma once

#include <cstdint>

namespace ZorvikCore {

inline constexpr short kErrBadVersion = -2001;      // unsupported version, or a header that reads short
inline constexpr short kErrBadBlock = -2017;        // a field that breaks the layout
inline constexpr short kErrForeignLog = -2017;      // the log beside the file was written for another file
inline constexpr short kErrCellLength = -2100;      // no size class holds the length
inline constexpr short kErrBadIndexNumber = -2374;
inline constexpr short kErrBadVracNumber = -2376;
inline constexpr short kErrLongFieldLength = -2415;  // a long field's text exceeds its declared size
inline constexpr short kErrNoCellRoom = -2416;      // no cell can be found or carved
inline constexpr short kErrDossierFull = -2417;
inline constexpr short kErrBadFileNumber = -2426;
inline constexpr short kErrCellFreed = -2428;
inline constexpr short kErrStringTooLong = -2619;   // a string-cell text over 1023 characters

// The base manager's.
inline constexpr short kErrBadHandle = -2013;  // outside the open-base table, or a free entry
inline constexpr short kErrBadInterfaceVersion = -2603;
inline constexpr short kErrNoImplementation = -2631;  // no (active) implementation of the type

// The engine object's own state.
inline constexpr short kErrDeleteUnread = -2409;      // a delete of a record not read first
inline constexpr short kErrUpdateUnread = -2410;      // an update of a record not read first
inline constexpr short kErrBadPosition = -2411;       // a position that names no record
inline constexpr short kErrVracLength = -2419;        // a vrac write longer than the vrac
inline constexpr short kErrUnavailable = -2430;       // an operation or table this base lacks
inline constexpr short kErrClosing = -2500;           // a call on an object that is closing
inline constexpr short kErrCallsBusy = -2500;         // the busy counter is at its limit
inline constexpr short kErrAlreadyOpen = -2501;       // the file is recorded as open by another user
inline constexpr short kErrNoTempSlot = -2610;
inline constexpr short kErrNoAuxRoom = -2611;       // no room for auxiliary fields, or a negative count
inline constexpr short kErrBadAuxField = -2612;     // an auxiliary field of a bad type or length
inline constexpr short kErrAuxLength = -2613;       // auxiliary data of length 0 or above 32766
inline constexpr short kErrLinkTableFull = -2616;
inline constexpr short kErrBadTempField = -2617;
inline constexpr short kErrUnknownSite = -2623;
inline constexpr short kErrUnknownSubscription = -2624;
inline constexpr short kErrSiteTableFull = -2625;
inline constexpr short kErrSubscriptionTableFull = -2626;
inline constexpr short kErrNoExternalIdIndex = -2627;
inline constexpr short kErrNotIntegrating = -2628;
inline constexpr short kErrIntegrationFromSelf = -2630;
inline constexpr short kErrTempRecordTooLong = -2632;
inline constexpr short kErrTempKeyTooLong = -2633;
inline constexpr short kErrUnknownIndexName = -2634;
inline constexpr short kErrUnknownFileName = -2635;
inline constexpr short kErrSharedBase = -2702;     // refused while the base is open shared
inline constexpr short kErrNoUser = -2710;

// The indexes.
inline constexpr short kErrDeleteEntryMissing = -2409;  // no entry to delete in a temporary index
inline constexpr short kErrUpdateEntryMissing = -2410;  // no entry to move in a temporary index
inline constexpr short kErrBadMarker = -2411;        // the record is not in the index
inline constexpr short kErrCounterExhausted = -2606;  // a counter index holds its highest value
inline constexpr short kErrRecordNotFound = -2607;   // access mode 17 on a record that may not be read
inline constexpr short kErrDuplicateKey = -2608;
inline constexpr short kErrKeyChanged = -2609;

// The index errors -2102 - n cover index numbers 0 to 271; any other number
// (a temporary or special index) gets one code of its own that no other
// error uses, so it never reads as a different error or as a status.
inline constexpr short kErrIndexFirst = -2102;
inline constexpr short kErrIndexLast = -2373;
inline constexpr short kErrIndexOther = -2101;

constexpr short IndexErrorCode(int32_t index) {
  return index >= 0 && index <= kErrIndexFirst - kErrIndexLast
             ? static_cast<short>(kErrIndexFirst - index)
             : kErrIndexOther;
}

}  // namespace ZorvikCore
