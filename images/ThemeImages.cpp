#include "images/ThemeImages.h"

#include <memory>
#include <mutex>
#include <unordered_map>

#include "foundation/NameHash.h"
#include "platform/StandardIcons.h"
#include "script/theme/Theme.h"

namespace {

// The images decoded from one theme package. A package that is not the loaded theme's any more
// empties the cache at the next look-up, so a new load never sees the last theme's pictures.
class CThemeImageCache {
public:
    bool Get(const std::string& strName, CImagePtr& pImage, bool bWarning)
    {
        const CFileSourcePtr pPackage = CTheme::Instance().GetPackage();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            Follow(pPackage);
            if (auto it = m_images.find(strName); it != m_images.end()) {
                pImage = it->second;
                return true;
            }
        }
        std::vector<uint8_t> data;
        if (!pPackage || !pPackage->LoadFile(strName, data))
            return false;
        auto pDecoded = std::make_shared<CImage>();
        CImageReader reader(data.data(), data.size());
        if (!pDecoded->Load(reader)) {
            if (!bWarning)
                return false;
            pDecoded = CImage::FromIcon(plat::WarningIcon());
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (pPackage != CTheme::Instance().GetPackage()) {
            pImage = std::move(pDecoded);  // another theme came meanwhile: not its image to keep
            return true;
        }
        Follow(pPackage);
        pImage = m_images.emplace(strName, std::move(pDecoded)).first->second;  // first one in wins
        return true;
    }

private:
    // Empties the cache when it was filled from another package than this one.
    void Follow(const CFileSourcePtr& pPackage)
    {
        if (m_pFilledFrom.lock() == pPackage && !m_pFilledFrom.expired())
            return;
        m_images.clear();
        m_pFilledFrom = pPackage;
    }

    std::mutex m_lock;
    std::weak_ptr<CFileSource> m_pFilledFrom;
    std::unordered_map<std::string, CImagePtr, NameHashFn, NameEqualFn> m_images{kNameTableBuckets};
};

CThemeImageCache& Cache()
{
    static CThemeImageCache cache;
    return cache;
}

}  // namespace

bool GetThemeImage(const std::string& strName, CImagePtr& pImage, bool bWarning)
{
    return Cache().Get(strName, pImage, bWarning);
}

ImageSources ThemeImageSources()
{
    ImageSources sources;
    sources.readPackageFile = [](const std::string& strPackage, const std::string& strFile,
                                 std::vector<uint8_t>& data) {
        CFileSourcePtr pPackage;
        return OpenFileSource(strPackage, pPackage, false, TeaKey{}) && pPackage->LoadFile(strFile, data);
    };
    sources.themeImage = [](const std::string& strName) {
        CImagePtr pImage;
        return GetThemeImage(strName, pImage, false) ? pImage : nullptr;
    };
    return sources;
}
