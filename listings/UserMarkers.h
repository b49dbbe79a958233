// The markers a user makes: one showing of a programme (its channel, exact start and title),
// every showing of a title, or a keyword search. They carry their type's icon and a name no
// other marker has, and are told apart again by what they match.
#pragma once
#include <string>

#include "listings/Marker.h"
#include "listings/MarkerStore.h"

class CFolderPaths;

enum class UserMarkerKind {
    kOther = 0,  // made some other way (a template's default, a hand-written file)
    kShowing = 1,  // one showing: channel, exact start and title
    kTitle = 2,  // every showing of a title
    kSearch = 3,  // the programmes a search expression matches
};

// Made for the type (its icon from the loaded template, when there is one) and named uniquely
// among the manager's markers; not added to the manager.
CMarkerPtr MakeShowingMarker(int nTypeID, const CProgramme& programme);
CMarkerPtr MakeShowingMarker(int nTypeID, uint32_t uChannelID, uint32_t uStart, const std::string& strTitle);
CMarkerPtr MakeTitleMarker(int nTypeID, const std::string& strTitle);
// Throws CExtraInfoException* with the parser's message when the expression does not compile
// (an empty expression gives "A search expression needs at least one keyword to be valid").
CMarkerPtr MakeSearchMarker(int nTypeID, const std::string& strExpression);

UserMarkerKind GetUserMarkerKind(const CMarker& marker);

// The marker types of the program and the user, the names programmes are matched by (channel
// names, the database's keywords), and the user's markers from their file in the folder
// "marker-templates-folder", expired ones removed.
CMarkerStore::LoadResult StartUserMarkers(const CFolderPaths& folders);
