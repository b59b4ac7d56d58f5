// Hash tables.
//
// Two families:
// - Index hashes (THash and its users CStringHash, CStringHashConst, CHash2D): a fixed
//   range of IDs 0 ... n - 1 is created once, and each ID can be linked into one
//   bucket chain. The chains are threaded through an array indexed by ID, so nothing
//   is allocated after Create. CStringHash maps names to IDs; CHash2D is a coarse
//   wrapping 2D grid that returns the candidate IDs near a box.
// - Intrusive hashes (CDA_Hash, CDA_IDHash, CDA_HashSmall): they index objects by a
//   key stored inside the objects at a fixed byte offset, and resize their bucket
//   arrays as members come and go. CDA_Hash keeps one pooled member record per
//   (object, hash); CDA_HashSmall uses a CDA_HashLink that the object embeds.
//
// Every hash belongs to one thread at a time; only the member-record pool is locked.
#ifndef MDA_HASH_H
#define MDA_HASH_H

#include "MDA_Pool.h"
#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"

// Out-of-line errors of the index hashes (one copy for every instantiation).
// "Not initialized." from _pFunction, with _pSource as source.
[[noreturn]] void MDA_Hash_ThrowNotInitialized(const CObj* _pSource, const char* _pFunction);
// "ID out of range. (%d/%d)" (ID, number of IDs) from _pFunction.
[[noreturn]] void MDA_Hash_ThrowIDRange(const CObj* _pSource, const char* _pFunction, int _ID, int _nIDs);
// "Invalid hash size. (%d IDs, %d buckets)" from "Create".
[[noreturn]] void MDA_Hash_ThrowCreate(const CObj* _pSource, int _nIDs, int _nBuckets);
// Any other error: _pMessage (taken as text) from _pFunction.
[[noreturn]] void MDA_Hash_ThrowError(const CObj* _pSource, const char* _pFunction, const char* _pMessage);

// ---------------------------------------------------------------------------------
// THash: the index-hash core over an index type I (int16 or int32) and an element
// type E (default-constructible and assignable).
// ---------------------------------------------------------------------------------
template <class I, class E>
class THash : public CReferenceCount
{
public:
	enum : uint32
	{
		HASH_INBUCKET = 1, // flags bit: the ID is in a bucket chain
		HASH_INLARGE = 2,  // flags bit: the ID is in the large list
	};

	class CHashIDInfo
	{
	public:
		E m_Element;
		I m_Flags;  // HASH_INBUCKET, HASH_INLARGE or 0 when free
		I m_iHash;  // bucket number, -1 when not in a bucket
		I m_iPrev;  // neighbours in the chain, -1 = none
		I m_iNext;

		CHashIDInfo() : m_Flags(0), m_iHash(-1), m_iPrev(-1), m_iNext(-1) {}
	};

protected:
	int32 m_nIDs;
	TList_Vector<I> m_lHash;          // one head ID per bucket, -1 when empty
	I* m_pHash;                       // m_lHash's array; null until Create
	I m_iLarge;                       // head of the large list, -1 when empty
	bool m_bLarge;                    // the large list is in use
	TList_Vector<CHashIDInfo> m_lIDInfo;
	CHashIDInfo* m_pIDInfo;           // m_lIDInfo's array

	// The largest ID count and bucket count the index type can address (also kept
	// within a vector's int length).
	static constexpr int64 MaxCount()
	{
		return (sizeof(I) < 4) ? (int64(1) << (sizeof(I) * 8 - 1)) : int64(0x7fffffff);
	}

public:
	THash() : m_nIDs(0), m_pHash(nullptr), m_iLarge(-1), m_bLarge(false), m_pIDInfo(nullptr) {}
	// Copies would share the vectors' records: refused.
	THash(const THash&) = delete;
	THash& operator=(const THash&) = delete;

	// Sets up _nIDs free IDs and _nBuckets empty buckets. Calling it again unlinks every
	// ID (elements keep their values until overwritten). Throws CCException when a
	// count is negative, there is no bucket, or a count does not fit the index type;
	// CCExceptionMemory when the arrays cannot be had.
	void Create(int _nIDs, int _nBuckets, bool _bLarge)
	{
		if (_nIDs < 0 || _nBuckets < 1 || _nIDs > MaxCount() || _nBuckets > MaxCount())
			MDA_Hash_ThrowCreate(this, _nIDs, _nBuckets);
		m_pHash = nullptr;
		m_pIDInfo = nullptr;
		m_nIDs = 0;
		m_lHash.SetLen(_nBuckets);
		m_lIDInfo.SetLen(_nIDs);
		I* pHash = m_lHash.GetBasePtr();
		for (int i = 0; i < _nBuckets; i++)
			pHash[i] = I(-1);
		CHashIDInfo* pInfo = m_lIDInfo.GetBasePtr();
		for (int i = 0; i < _nIDs; i++)
		{
			pInfo[i].m_Flags = 0;
			pInfo[i].m_iHash = I(-1);
			pInfo[i].m_iPrev = I(-1);
			pInfo[i].m_iNext = I(-1);
		}
		m_iLarge = I(-1);
		m_bLarge = _bLarge;
		m_nIDs = _nIDs;
		m_pIDInfo = pInfo;
		m_pHash = pHash;
	}

	// Links _ID at the head of bucket _iBucket's chain (an ID that is linked elsewhere
	// is unlinked first). Both are range-checked by the vectors (CCException).
	void Insert(int _ID, int _iBucket)
	{
		CHashIDInfo& Info = m_lIDInfo[_ID];
		I& Head = m_lHash[_iBucket];
		if (Info.m_Flags)
			Remove(_ID);
		Info.m_iHash = I(_iBucket);
		Info.m_Flags = I(HASH_INBUCKET);
		Info.m_iPrev = I(-1);
		Info.m_iNext = Head;
		if (Head != -1)
			m_pIDInfo[Head].m_iPrev = I(_ID);
		Head = I(_ID);
	}

	// Links _ID at the head of the large list (unlinking it first when linked).
	void InsertLarge(int _ID)
	{
		CHashIDInfo& Info = m_lIDInfo[_ID];
		if (Info.m_Flags)
			Remove(_ID);
		Info.m_Flags = I(HASH_INLARGE);
		Info.m_iHash = I(-1);
		Info.m_iPrev = I(-1);
		Info.m_iNext = m_iLarge;
		if (m_iLarge != -1)
			m_pIDInfo[m_iLarge].m_iPrev = I(_ID);
		m_iLarge = I(_ID);
	}

	// Unlinks _ID from its chain; an ID that is in none is only cleared. Throws "Not
	// initialized." before Create and "ID out of range. (%d/%d)" for a bad ID.
	void Remove(int _ID)
	{
		if (!m_pHash)
			MDA_Hash_ThrowNotInitialized(this, "Remove");
		if (_ID < 0 || _ID >= m_nIDs)
			MDA_Hash_ThrowIDRange(this, "Remove", _ID, m_nIDs);
		CHashIDInfo& Info = m_pIDInfo[_ID];
		if (Info.m_Flags & (HASH_INBUCKET | HASH_INLARGE))
		{
			I& Head = (Info.m_Flags & HASH_INBUCKET) ? m_pHash[Info.m_iHash] : m_iLarge;
			if (Info.m_iPrev != -1)
				m_pIDInfo[Info.m_iPrev].m_iNext = Info.m_iNext;
			else
				Head = Info.m_iNext;
			if (Info.m_iNext != -1)
				m_pIDInfo[Info.m_iNext].m_iPrev = Info.m_iPrev;
		}
		Info.m_Flags = 0;
		Info.m_iHash = I(-1);
		Info.m_iPrev = I(-1);
		Info.m_iNext = I(-1);
	}

	bool IsCreated() const { return m_pHash != nullptr; }
	int GetNumIDs() const { return m_nIDs; }
	int GetNumBuckets() const { return m_pHash ? m_lHash.Len() : 0; }
	// First ID of a bucket's chain / of the large list, -1 when empty (bucket
	// range-checked).
	int GetBucketHead(int _iBucket) const { return m_lHash[_iBucket]; }
	int GetLargeHead() const { return m_iLarge; }
	// An ID's record (range-checked by the vector).
	const CHashIDInfo& GetIDInfo(int _ID) const { return m_lIDInfo[_ID]; }
	// The ID's bucket, or -1 when it is not in one (range-checked).
	int GetHashIndex(int _ID) const
	{
		const CHashIDInfo& Info = m_lIDInfo[_ID];
		return (Info.m_Flags & HASH_INBUCKET) ? int(Info.m_iHash) : -1;
	}
};

// ---------------------------------------------------------------------------------
// Name hashes: names to 16-bit IDs. A name's bucket is the sum of its characters,
// each taken as a signed 8-bit value, masked to the bucket count; a case-insensitive
// hash upper-cases the characters first with the same folding its comparison uses
// (a-z and 0xE0-0xFE), so names that compare equal always share a bucket.
// ---------------------------------------------------------------------------------
class CStringHashElement
{
public:
	CStr m_Str;
};

class CStringHashConstElement
{
public:
	const char* m_pStr; // not owned; null while the ID was never named

	CStringHashConstElement() : m_pStr(nullptr) {}
};

class CStringHash : public THash<int16, CStringHashElement>
{
protected:
	bool m_bCaseSensitive;
	int32 m_HashAndMask; // buckets - 1

public:
	CStringHash() : m_bCaseSensitive(true), m_HashAndMask(0) {}

	// _nIDs IDs (at most 32768), 2^_nBucketBits buckets (_nBucketBits 0 to 15).
	void Create(int _nIDs, bool _bCaseSensitive, int _nBucketBits);
	// Names _ID: it leaves its old name and chain and is linked under _Name, whose copy
	// the hash keeps. Throws "Not initialized." / "ID out of range. (%d/%d)".
	void Insert(int _ID, const CStr& _Name);
	void Insert(int _ID, const char* _pName) { Insert(_ID, CStr(_pName)); }
	// The first ID in the name's chain whose name equals _Name (exactly, or without
	// regard to case), or -1. Throws "Not initialized." before Create.
	int GetIndex(const CStr& _Name) const;
	int GetIndex(const char* _pName) const;
	// The name stored for _ID (range-checked).
	const CStr& GetName(int _ID) const { return GetIDInfo(_ID).m_Element.m_Str; }

	// The bucket of a name under this hash's case rule and bucket mask.
	int GetBucket(const CStr& _Name) const;
	int GetBucket(const char* _pName) const;
	bool IsCaseSensitive() const { return m_bCaseSensitive; }
};

// The same with constant 8-bit names: only the pointer is kept, so a name must outlive
// its entry. A null name counts as the empty name.
class CStringHashConst : public THash<int16, CStringHashConstElement>
{
protected:
	bool m_bCaseSensitive;
	int32 m_HashAndMask;

public:
	CStringHashConst() : m_bCaseSensitive(true), m_HashAndMask(0) {}

	void Create(int _nIDs, bool _bCaseSensitive, int _nBucketBits);
	void Insert(int _ID, const char* _pName);
	int GetIndex(const char* _pName) const;
	// The name stored for _ID (range-checked); null when never named.
	const char* GetName(int _ID) const { return GetIDInfo(_ID).m_Element.m_pStr; }
	int GetBucket(const char* _pName) const;
	bool IsCaseSensitive() const { return m_bCaseSensitive; }
};

// ---------------------------------------------------------------------------------
// CHash2D: a side x side grid of square cells of 2^cellBits units that tiles the
// plane (coordinates wrap by the world size). An element is stored once, in the cell
// of its box's centre; a query returns every element whose centre cell lies within
// the query box grown by one cell and more on each side. Only x and y are used.
// ---------------------------------------------------------------------------------
class CHash2DNull
{
};

class CHash2D : public THash<int32, CHash2DNull>
{
protected:
	int32 m_BoxSize;      // cell size, 2^m_BoxShiftSize
	int32 m_BoxShiftSize;
	int32 m_BoxAndSize;   // cell size - 1
	int32 m_AndX;         // cells per side - 1
	int32 m_AndY;
	int32 m_nBoxesX;      // cells per side
	int32 m_nBoxesY;
	int32 m_nBoxes;       // side * side
	int32 m_GlobalAndX;   // side * cell size - 1
	int32 m_GlobalAndY;

	// Both enumerations: throws when the room runs out unless _bStopWhenFull.
	int Enumerate(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet, bool _bStopWhenFull);

public:
	CHash2D();

	// _nSide cells per side (a power of two), cells of 2^_CellBits units, _nIDs IDs,
	// and a large list for elements at least a cell wide when _bLarge. The world
	// (side * cell size) must stay below 2^31 and the grid below 2^31 cells; anything
	// else throws CCException.
	void Create(int _nSide, int _CellBits, int _nIDs, bool _bLarge);
	// Links _ID (moving it when it is linked) by its box. Throws "Not initialized." or
	// "ID out of range. (%d/%d)" from "Insert". NaN or huge coordinates are accepted
	// and land in some cell.
	void Insert(int _ID, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max);
	// Writes the candidate IDs near the box into _piRet (room for _MaxRet IDs; null
	// counts as no room) and returns their number: the large list first, then the
	// cells of the box grown by two cells on each side, row by row with wrap-around
	// (all of them when the grown range spans the grid). Every ID appears once; the
	// caller tests the boxes. Throws "Not initialized." and "Out of enumeration-space.
	// (1) (%d/%d)" / "(2) (%d/%d)" when the room runs out.
	int EnumerateBox(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet);
	// The same, but when the room runs out the enumeration stops and returns the _MaxRet
	// IDs written so far instead of throwing (for callers that fill one buffer from
	// several grids in turn).
	int EnumerateBoxUpTo(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet);

	// IDs stored in cells and in the large list (counted over the ID records).
	int GetNumHashed() const;
	int GetNumLarge() const;
	// "nHashed %d, nLarge %d, MaxIDs %d": the two counts above and the ID capacity.
	CStr GetString() const;

	// The cell (bucket) a box is stored in, without the large-list rule.
	int GetCell(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max) const;
	int GetSide() const { return m_nBoxesX; }
	int GetCellSize() const { return m_BoxSize; }
};

// =================================================================================
// Intrusive hashes
// =================================================================================
class CDA_Hash;
class CDA_Hashable;

// Largest bucket bits of the intrusive hashes (2^30 buckets).
enum
{
	MDA_HASH_MAXBITS = 30,
};

// ---------------------------------------------------------------------------------
// CDA_HashableMember: one object's membership in one CDA_Hash, from m_Pool.
// ---------------------------------------------------------------------------------
class CDA_HashableMember : public CDA_Poolable
{
public:
	CDA_Hashable* m_pObj;
	CDA_HashableMember* m_pNextOfObj; // the object's other records
	CDA_HashableMember* m_pPrevOfObj;
	CDA_Hash* m_pHash;
	CDA_HashableMember** m_ppSlot;    // the bucket slot of its chain
	CDA_HashableMember* m_pPrev;      // neighbours in the bucket chain
	CDA_HashableMember* m_pNext;

	// The process-wide pool of member records (pages of 0x10000 bytes).
	static CDA_Pool_Static m_Pool;

	CDA_HashableMember()
		: m_pObj(nullptr), m_pNextOfObj(nullptr), m_pPrevOfObj(nullptr), m_pHash(nullptr), m_ppSlot(nullptr),
		  m_pPrev(nullptr), m_pNext(nullptr)
	{
	}
	CDA_HashableMember(const CDA_HashableMember&) = delete;
	CDA_HashableMember& operator=(const CDA_HashableMember&) = delete;
};

// ---------------------------------------------------------------------------------
// CDA_Hash: the hash of CDA_Hashable objects. The key lies _KeyOffset bytes from the
// object's CDA_Hashable part. Resize modes: 0 never, 2 keeps between half a member
// and one member per bucket, any other between one and two; only insertions resize.
// ---------------------------------------------------------------------------------
class CDA_Hash
{
public:
	CDA_HashableMember** m_ppHash; // bucket array, null before InitHash
	uint32 m_HashAnd;              // buckets - 1
	uint32 m_HashSize;             // buckets
	int32 m_nMembers;
	uint8 m_HashBits;
	uint8 m_ResizeMode;
	int32 m_KeyOffset;

	// No buckets yet (insertions throw until InitHash), key offset 0, resize mode 1.
	CDA_Hash();
	// As InitHash.
	CDA_Hash(int _Bits, int _KeyOffset, int _Mode = 1);
	CDA_Hash(const CDA_Hash&) = delete;
	CDA_Hash& operator=(const CDA_Hash&) = delete;
	// Unlinks and frees every member record, then the bucket array; the objects live on.
	virtual ~CDA_Hash();

	// The first object whose key equals *_pKey, or null (also without buckets).
	virtual CDA_Hashable* Get(const void* _pKey);
	// Its member record, or null.
	virtual CDA_HashableMember* GetMember(const void* _pKey);
	// Does nothing.
	virtual void MoveToLoc(CDA_Hash* _pHash);
	// Whether the key stored in an object (at _pObjKey) equals _pKey.
	virtual bool IsSame(const void* _pObjKey, const void* _pKey) = 0;
	// The key's hash value; the bucket is this AND the mask. IsSame and GetHash must
	// not throw: a resize calls GetHash for every member.
	virtual uint32 GetHash(const void* _pKey) = 0;

	// 2^_Bits empty buckets (_Bits 0 to 30), then every member is moved into them.
	// Throws CCException for bad bits and CCExceptionMemory when the array cannot be
	// had (the hash is then unchanged).
	void InitHash(int _Bits, int _KeyOffset, int _Mode = 1);

	int32 GetNumMembers() const { return m_nMembers; }
	uint32 GetNumBuckets() const { return m_HashSize; }
	int GetHashBits() const { return m_HashBits; }

	// For CDA_Hashable: links a fresh record of _pObj into its bucket and resizes.
	// Throws "Not initialized." without buckets, CCExceptionMemory without a record.
	void Insert(CDA_Hashable* _pObj);
	// Unlinks the record from its bucket and its object and frees it.
	void RemoveMember(CDA_HashableMember* _pMember);

protected:
	// Replaces the bucket array with one of 2^_Bits buckets and moves every record
	// into it (records are reused). False when the array cannot be had.
	bool Rehash(int _Bits);
	// Resizes after an insertion, as the resize mode says; a failed growth keeps the
	// old buckets.
	void AutoResize();
	// Walks the key's chain.
	CDA_HashableMember* FindMember(const void* _pKey);
	const uint8* KeyOf(const CDA_Hashable* _pObj) const { return (const uint8*)_pObj + m_KeyOffset; }
};

// ---------------------------------------------------------------------------------
// CDA_IDHash: a CDA_Hash over plain keys of _KeySize bytes compared byte for byte.
// ---------------------------------------------------------------------------------
class CDA_IDHash : public CDA_Hash
{
public:
	int32 m_KeySize;

	CDA_IDHash() : m_KeySize(4) {}
	// As InitHash.
	CDA_IDHash(int _Bits, int _KeyOffset, int _KeySize, int _Mode = 1);

	// _KeySize must be at least 1 (CCException otherwise).
	void InitHash(int _Bits, int _KeyOffset, int _KeySize, int _Mode = 1);

	// Throws "Not initialized." without buckets.
	CDA_Hashable* Get(const void* _pKey) override;
	CDA_HashableMember* GetMember(const void* _pKey) override;
	// Answers false: the lookups compare the key bytes themselves.
	bool IsSame(const void* _pObjKey, const void* _pKey) override;
	uint32 GetHash(const void* _pKey) override;

	// The hash value of _KeySize key bytes for _Bits bucket bits.
	static uint32 HashKey(const void* _pKey, int _KeySize, int _Bits);
	// Whether two keys of _KeySize bytes are equal.
	static bool SameKey(const void* _pA, const void* _pB, int _KeySize);
};

// Typed form over objects of type T (derived from CDA_Hashable).
template <class T>
class TCDA_IDHashType : public CDA_IDHash
{
public:
	TCDA_IDHashType() {}
	TCDA_IDHashType(int _Bits, int _KeyOffset, int _KeySize, int _Mode = 1) : CDA_IDHash(_Bits, _KeyOffset, _KeySize, _Mode) {}
	T* Get(const void* _pKey) override { return static_cast<T*>(CDA_IDHash::Get(_pKey)); }
};

// ---------------------------------------------------------------------------------
// CDA_Hashable: base of objects kept in CDA_Hashes. An object may be in many hashes.
// ---------------------------------------------------------------------------------
class CDA_Hashable
{
public:
	CDA_HashableMember* m_pFirstMember; // one record per hash the object is in

	CDA_Hashable() : m_pFirstMember(nullptr) {}
	// A copy is a new object in no hash. Assignment keeps the memberships.
	CDA_Hashable(const CDA_Hashable&) : m_pFirstMember(nullptr) {}
	CDA_Hashable& operator=(const CDA_Hashable&) { return *this; }
	// Unlinks the object from every hash it is in.
	virtual ~CDA_Hashable();

	// Inserts the object. An equal key already present is reported ("Object ID already
	// in m_ppHash") and both are kept. Null hash: reported, nothing done.
	void Hash_Insert(CDA_Hash* _pHash);
	void Hash_Insert(CDA_Hash& _Hash) { Hash_Insert(&_Hash); }
	// Removes the object's (first) membership of the hash; nothing when not in it.
	void Hash_Remove(CDA_Hash* _pHash);
	void Hash_Remove(CDA_Hash& _Hash) { Hash_Remove(&_Hash); }
	// Does nothing.
	void MoveToLoc(CDA_Hashable* _pObj);

	// The object's record in the hash, or null.
	CDA_HashableMember* Hash_GetMember(const CDA_Hash* _pHash) const;
};

// ---------------------------------------------------------------------------------
// CDA_HashSmall / CDA_HashLink: a hash of objects that embed a CDA_HashLink; nothing
// is allocated per insertion. Every chain ends at the hash's sentinel link, which
// is how a link finds its hash when it leaves (a walk to its chain's end).
// ---------------------------------------------------------------------------------
class CDA_HashSmall;

class CDA_HashLink
{
public:
	void* m_pObj;              // the object, null when not linked
	CDA_HashLink** m_ppSlot;   // bucket slot of its chain; the sentinel's holds its hash
	CDA_HashLink* m_pPrev;
	CDA_HashLink* m_pNext;

	CDA_HashLink() : m_pObj(nullptr), m_ppSlot(nullptr), m_pPrev(nullptr), m_pNext(nullptr) {}
	// A copy is a new, unlinked link. Assignment keeps the link where it is.
	CDA_HashLink(const CDA_HashLink&) : CDA_HashLink() {}
	CDA_HashLink& operator=(const CDA_HashLink&) { return *this; }
	~CDA_HashLink() { RemoveFromHash(); }

	// Links _pObj (whose key lies at the hash's key offset from _pObj) into the hash,
	// leaving any hash the link was in. Null hash or object: only leaves. A hash
	// without buckets is first given 2^(bits + 1). Equal keys are reported and kept.
	void Hash_Insert(CDA_HashSmall* _pHash, void* _pObj);
	void Hash_Insert(CDA_HashSmall& _Hash, void* _pObj) { Hash_Insert(&_Hash, _pObj); }
	// Leaves the hash, if linked.
	void RemoveFromHash();

	bool IsInHash() const { return m_pObj != nullptr; }
	// The hash the link is in (walks to the chain's end), or null.
	CDA_HashSmall* GetHash() const;
};

class CDA_HashSmall
{
public:
	CDA_HashLink** m_ppHash; // bucket array, null until InitHash or the first insertion
	uint32 m_HashAnd;
	uint32 m_HashSize;
	int32 m_nMembers;
	uint8 m_HashBits;
	uint8 m_ResizeMode;
	int32 m_KeyOffset;
	CDA_HashLink m_Sentinel; // object null; its slot field holds this hash

	// No buckets yet (the first insertion makes 2 of them), key offset 0, mode 1.
	CDA_HashSmall();
	// As InitHash.
	CDA_HashSmall(int _Bits, int _KeyOffset, int _Mode = 1);
	CDA_HashSmall(const CDA_HashSmall&) = delete;
	CDA_HashSmall& operator=(const CDA_HashSmall&) = delete;
	// Unlinks every link (the objects live on), then frees the bucket array.
	virtual ~CDA_HashSmall();
	// As CDA_Hash's (neither may throw).
	virtual bool IsSame(const void* _pObjKey, const void* _pKey) = 0;
	virtual uint32 GetHash(const void* _pKey) = 0;

	// As CDA_Hash::InitHash; the links are moved into the new buckets.
	void InitHash(int _Bits, int _KeyOffset, int _Mode = 1);
	// The first object whose key equals *_pKey, or null (also without buckets).
	void* Get(const void* _pKey);

	int32 GetNumMembers() const { return m_nMembers; }
	uint32 GetNumBuckets() const { return m_HashSize; }
	int GetHashBits() const { return m_HashBits; }

protected:
	friend class CDA_HashLink;
	bool Rehash(int _Bits);
	void AutoResize();
	void LinkInto(CDA_HashLink* _pLink);
	bool IsSentinel(const CDA_HashLink* _pLink) const { return _pLink == &m_Sentinel; }
};

// Typed form over objects of type T.
template <class T>
class TCDA_HashType : public CDA_HashSmall
{
public:
	TCDA_HashType() {}
	TCDA_HashType(int _Bits, int _KeyOffset, int _Mode = 1) : CDA_HashSmall(_Bits, _KeyOffset, _Mode) {}
	T* Get(const void* _pKey) { return static_cast<T*>(CDA_HashSmall::Get(_pKey)); }
};

#endif
