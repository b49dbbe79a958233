// The user's markers on disk: one XML file in the markers folder, read at start-up and written
// after every change. A save puts the previous file aside as a backup (".old") and replaces the
// file only once its replacement is complete and flushed; a file that cannot be read is moved
// aside (".damaged") rather than overwritten, and the backup is read in its place.
#pragma once
#include <string>
#include <vector>

#include "listings/Marker.h"

class CMarkerStore {
public:
    static constexpr const char* kFileName = "user-markers.xml";

    enum class LoadResult {
        kLoaded,  // the file (or, after a damaged file, its backup) was read
        kMissing,  // there is no file yet: no markers
        kDamaged,  // the file could not be read and was moved aside; no backup could be read either
    };

    explicit CMarkerStore(std::string strPath) : m_strPath(std::move(strPath)) {}

    const std::string& GetPath() const { return m_strPath; }
    std::string GetBackupPath() const { return m_strPath + ".old"; }
    std::string GetDamagedPath() const { return m_strPath + ".damaged"; }

    // Replaces the markers with the file's. A damaged file is logged, moved aside, and the
    // backup read instead when there is a good one.
    LoadResult Load(std::vector<CMarkerPtr>& markers);
    // Writes the markers that are not standard; false (logged) when the file could not be written.
    bool Save(const std::vector<CMarkerPtr>& markers) const;

    // The document of the markers, and the markers of a document; FromText answers false with
    // the reason when the text is not a markers document (a marker that is unreadable on its
    // own is left out and logged).
    static std::string ToText(const std::vector<CMarkerPtr>& markers);
    static bool FromText(const std::string& strText, std::vector<CMarkerPtr>& markers, std::string& strError);

private:
    bool ReadFile(const std::string& strPath, std::vector<CMarkerPtr>& markers, std::string& strError) const;

    std::string m_strPath;
};
