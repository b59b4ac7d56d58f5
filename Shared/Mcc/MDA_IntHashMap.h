// TIntHashMap<T>: a map from 32-bit integer keys to values with a fixed number of
// buckets (bucket = |key| modulo the bucket count), each bucket a chain of key/value
// pairs, and an empty value that stands for every absent key.
//
// Pairs are never moved or freed before the map is re-initialised or destroyed, so a
// pointer to a stored value stays valid while other keys are set and removed. A removed
// pair is marked unused and its value reset to the empty value; the next new key of that
// bucket reuses the first unused pair.
//
// The empty value is handed out read-only: Get answers a const pointer, and the
// writable look-up Find answers null for an absent key, so no caller can change the
// answer that every missing key shares.
//
// Plain data: one thread at a time.
#ifndef MDA_INTHASHMAP_H
#define MDA_INTHASHMAP_H

#include "MDA_Companion.h"

template <class T>
class TIntHashMap
{
	class CPair : public CDA_CompanionNode
	{
	public:
		CPair* m_pNext;
		int32 m_Key;
		bool m_bUsed;
		T m_Value;

		CPair(int32 _Key, const T& _Value) : m_pNext(nullptr), m_Key(_Key), m_bUsed(true), m_Value(_Value) {}
	};

	CPair** m_lpBuckets; // m_nBuckets chain heads, null before Init
	int m_nBuckets;
	T m_Empty;

	// |key| mod n, defined for every key (the magnitude of -2^31 is 2^31).
	int BucketOf(int32 _Key) const
	{
		uint32 Magnitude = (_Key < 0) ? 0u - uint32(_Key) : uint32(_Key);
		return int(Magnitude % uint32(m_nBuckets));
	}

	CPair* FindPair(int32 _Key) const
	{
		if (!m_lpBuckets)
			return nullptr;
		for (CPair* p = m_lpBuckets[BucketOf(_Key)]; p; p = p->m_pNext)
			if (p->m_bUsed && p->m_Key == _Key)
				return p;
		return nullptr;
	}

	static void FreeBuckets(CPair** _lpBuckets, int _nBuckets)
	{
		if (!_lpBuckets)
			return;
		for (int i = 0; i < _nBuckets; i++)
		{
			CPair* p = _lpBuckets[i];
			while (p)
			{
				CPair* pNext = p->m_pNext;
				delete p;
				p = pNext;
			}
		}
		MDA_NodeFree(_lpBuckets);
	}

	// A table of _nBuckets empty chains; throws CCExceptionMemory under _pFunction.
	static CPair** AllocBuckets(int _nBuckets, const char* _pFunction)
	{
		CPair** lpBuckets = (CPair**)MDA_NodeAlloc(sizeof(CPair*) * size_t(_nBuckets));
		if (!lpBuckets)
			MDA_COMPANION_THROWMEM(nullptr, _pFunction);
		for (int i = 0; i < _nBuckets; i++)
			lpBuckets[i] = nullptr;
		return lpBuckets;
	}

public:
	// A map without buckets: every key answers the default-constructed empty value
	// until Init.
	TIntHashMap() : m_lpBuckets(nullptr), m_nBuckets(0), m_Empty() {}
	// Deep copy of every used pair, the bucket count and the empty value; throws
	// CCExceptionMemory under "TIntHashMap::TIntHashMap".
	TIntHashMap(const TIntHashMap& _Other) : m_lpBuckets(nullptr), m_nBuckets(0), m_Empty(_Other.m_Empty)
	{
		if (!_Other.m_lpBuckets)
			return;
		m_lpBuckets = AllocBuckets(_Other.m_nBuckets, "TIntHashMap::TIntHashMap");
		m_nBuckets = _Other.m_nBuckets;
		try
		{
			for (int i = 0; i < m_nBuckets; i++)
			{
				CPair** ppTail = &m_lpBuckets[i];
				for (CPair* p = _Other.m_lpBuckets[i]; p; p = p->m_pNext)
				{
					if (!p->m_bUsed)
						continue;
					CPair* pNew = new CPair(p->m_Key, p->m_Value);
					if (!pNew)
						MDA_COMPANION_THROWMEM(nullptr, "TIntHashMap::TIntHashMap");
					*ppTail = pNew;
					ppTail = &pNew->m_pNext;
				}
			}
		}
		catch (...)
		{
			FreeBuckets(m_lpBuckets, m_nBuckets);
			throw;
		}
	}
	// Deep copy; on failure this map is left unchanged.
	TIntHashMap& operator=(const TIntHashMap& _Other)
	{
		if (this != &_Other)
		{
			TIntHashMap Copy(_Other);
			CPair** lpBuckets = m_lpBuckets;
			int nBuckets = m_nBuckets;
			m_lpBuckets = Copy.m_lpBuckets;
			m_nBuckets = Copy.m_nBuckets;
			m_Empty = Copy.m_Empty;
			Copy.m_lpBuckets = lpBuckets;
			Copy.m_nBuckets = nBuckets;
		}
		return *this;
	}
	~TIntHashMap() { FreeBuckets(m_lpBuckets, m_nBuckets); }

	// Drops every pair and sets up _nBuckets empty buckets (_nBuckets >= 1) with
	// _Empty as the answer for absent keys. _nBuckets < 1 throws CCException
	// "Invalid bucket count. (%d)"; a failed allocation throws CCExceptionMemory under
	// "TIntHashMap::Init". In both cases the map is unchanged.
	void Init(const T& _Empty, int _nBuckets)
	{
		if (_nBuckets < 1)
			MDA_CompanionThrowValue(nullptr, "TIntHashMap::Init", "Invalid bucket count. (%d)", _nBuckets, __LINE__,
				MRTC_SOURCE_FILE);
		T Empty(_Empty); // _Empty may be one of this map's values
		CPair** lpBuckets = AllocBuckets(_nBuckets, "TIntHashMap::Init");
		FreeBuckets(m_lpBuckets, m_nBuckets);
		m_lpBuckets = lpBuckets;
		m_nBuckets = _nBuckets;
		m_Empty = Empty;
	}

	// Bucket count (0 before Init).
	int GetNumBuckets() const { return m_nBuckets; }
	// The value every absent key answers.
	const T& GetEmpty() const { return m_Empty; }

	// The value stored under _Key, or the empty value when the key is absent. Never null.
	const T* Get(int32 _Key) const
	{
		CPair* p = FindPair(_Key);
		return p ? &p->m_Value : &m_Empty;
	}

	// Writable value stored under _Key; null when the key is absent.
	T* Find(int32 _Key)
	{
		CPair* p = FindPair(_Key);
		return p ? &p->m_Value : nullptr;
	}
	const T* Find(int32 _Key) const
	{
		CPair* p = FindPair(_Key);
		return p ? &p->m_Value : nullptr;
	}

	// Stores a new key: its value goes into the first unused pair of its bucket (or a
	// new pair at the chain's end) and true is returned. A key already present keeps
	// its value and false is returned (use Find to change it). Before Init: CCException
	// "Not initialized."; a failed allocation: CCExceptionMemory under
	// "TIntHashMap::Set" (the map is unchanged).
	bool Set(int32 _Key, const T& _Value)
	{
		if (!m_lpBuckets)
			MDA_COMPANION_THROW(nullptr, "TIntHashMap::Set", "Not initialized.");
		CPair** ppLink = &m_lpBuckets[BucketOf(_Key)];
		CPair* pFree = nullptr;
		for (; *ppLink; ppLink = &(*ppLink)->m_pNext)
		{
			CPair* p = *ppLink;
			if (p->m_bUsed)
			{
				if (p->m_Key == _Key)
					return false;
			}
			else if (!pFree)
				pFree = p;
		}
		if (pFree)
		{
			pFree->m_Value = _Value;
			pFree->m_Key = _Key;
			pFree->m_bUsed = true;
			return true;
		}
		CPair* pNew = new CPair(_Key, _Value);
		if (!pNew)
			MDA_COMPANION_THROWMEM(nullptr, "TIntHashMap::Set");
		*ppLink = pNew;
		return true;
	}

	// Writes the empty value into the key's pair and marks it unused; an absent key
	// changes nothing.
	void Remove(int32 _Key)
	{
		CPair* p = FindPair(_Key);
		if (!p)
			return;
		p->m_Value = m_Empty;
		p->m_bUsed = false;
	}
};

#endif
