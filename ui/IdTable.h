// A table from 32-bit identifiers (commands, timers) to entries: 97 buckets, an identifier's
// bucket being its low 16 bits divided by 16, modulo 97; later entries of a bucket after earlier.
// The buckets are made on the first entry, so the many sections that never hold one (the boxes
// of an HTML section) carry only a pointer.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

template <typename T>
class CIdTable {
public:
    static constexpr size_t kBuckets = 97;
    static size_t BucketOf(uintptr_t uId) { return ((uId & 0xFFFF) / 16) % kBuckets; }

    // Adds the entry or replaces the one of that identifier.
    void Set(uintptr_t uId, T value)
    {
        if (!m_pBuckets)
            m_pBuckets = std::make_unique<Buckets>();
        for (auto& entry : (*m_pBuckets)[BucketOf(uId)]) {
            if (entry.first == uId) {
                entry.second = std::move(value);
                return;
            }
        }
        (*m_pBuckets)[BucketOf(uId)].emplace_back(uId, std::move(value));
        ++m_nCount;
    }
    T* Find(uintptr_t uId)
    {
        if (!m_pBuckets)
            return nullptr;
        for (auto& entry : (*m_pBuckets)[BucketOf(uId)])
            if (entry.first == uId)
                return &entry.second;
        return nullptr;
    }
    const T* Find(uintptr_t uId) const { return const_cast<CIdTable*>(this)->Find(uId); }
    bool Remove(uintptr_t uId)
    {
        if (!m_pBuckets)
            return false;
        auto& bucket = (*m_pBuckets)[BucketOf(uId)];
        for (auto it = bucket.begin(); it != bucket.end(); ++it) {
            if (it->first == uId) {
                bucket.erase(it);
                --m_nCount;
                return true;
            }
        }
        return false;
    }
    // Removes every entry for which the predicate holds; answers their identifiers.
    template <typename Predicate>
    std::vector<uintptr_t> RemoveIf(Predicate predicate)
    {
        std::vector<uintptr_t> removed;
        if (!m_pBuckets)
            return removed;
        for (auto& bucket : *m_pBuckets) {
            for (auto it = bucket.begin(); it != bucket.end();) {
                if (predicate(it->second)) {
                    removed.push_back(it->first);
                    it = bucket.erase(it);
                    --m_nCount;
                } else {
                    ++it;
                }
            }
        }
        return removed;
    }
    void Clear()
    {
        if (m_pBuckets)
            for (auto& bucket : *m_pBuckets)
                bucket.clear();
        m_nCount = 0;
    }
    size_t Size() const { return m_nCount; }
    bool Empty() const { return m_nCount == 0; }

private:
    using Buckets = std::array<std::vector<std::pair<uintptr_t, T>>, kBuckets>;
    std::unique_ptr<Buckets> m_pBuckets;  // none until the first entry
    size_t m_nCount = 0;
};
