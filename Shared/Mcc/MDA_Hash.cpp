// Hash tables.
#include "MDA_Hash.h"

#include "MDA_MemoryManager.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

#include <cstring>

// =================================================================================
// Errors
// =================================================================================

void MDA_Hash_ThrowNotInitialized(const CObj* _pSource, const char* _pFunction)
{
	throw CCException(_pSource, _pFunction, MRTC_LOCATION, "Not initialized.");
}

void MDA_Hash_ThrowIDRange(const CObj* _pSource, const char* _pFunction, int _ID, int _nIDs)
{
	throw CCException(_pSource, _pFunction, MRTC_LOCATION, TFStr<128>("ID out of range. (%d/%d)", _ID, _nIDs).Str());
}

void MDA_Hash_ThrowCreate(const CObj* _pSource, int _nIDs, int _nBuckets)
{
	throw CCException(_pSource, "Create", MRTC_LOCATION,
		TFStr<128>("Invalid hash size. (%d IDs, %d buckets)", _nIDs, _nBuckets).Str());
}

void MDA_Hash_ThrowError(const CObj* _pSource, const char* _pFunction, const char* _pMessage)
{
	throw CCException(_pSource, _pFunction, MRTC_LOCATION, _pMessage);
}

// =================================================================================
// Name hashes
// =================================================================================

// Sum of the characters as signed 8-bit values (wrapping, as a 32-bit register does).
template <class TChar>
static int32 MDA_StringHash_Sum(const TChar* _pStr, int _Len, bool _bCaseSensitive)
{
	// Unsigned, so that a long name wraps instead of overflowing a signed sum.
	uint32 Sum = 0;
	for (int i = 0; i < _Len; i++)
	{
		// An 8-bit character goes through uint8 first, because a plain char above 127 may be
		// negative and would reach the folding function that way.
		uint32 c = (sizeof(TChar) == 1) ? uint32(uint8(_pStr[i])) : uint32(_pStr[i]);
		if (!_bCaseSensitive)
			c = (sizeof(TChar) == 1) ? uint32(MRTC_CharToUpper(int(c))) : uint32(MRTC_WCharToUpper(wchar(c)));
		// Only the low byte counts, taken as signed: 0xE9 adds -23. Characters with the same
		// values therefore give the same sum in 8-bit and in wide text.
		Sum += uint32(int32(int8(uint8(c))));
	}
	return int32(Sum);
}

static int32 MDA_StringHash_Sum(const CStr& _Name, bool _bCaseSensitive)
{
	int Len = _Name.Len();
	if (Len <= 0)
		return 0;
	if (_Name.IsUnicode())
		return MDA_StringHash_Sum(_Name.StrDataW(), Len, _bCaseSensitive);
	return MDA_StringHash_Sum(_Name.StrData(), Len, _bCaseSensitive);
}

static const char* MDA_StringHash_NonNull(const char* _pName)
{
	return _pName ? _pName : "";
}

// Length and character sum of a zero-terminated name in one pass.
static int32 MDA_StringHash_SumZ(const char* _pName, bool _bCaseSensitive, int& _Len)
{
	uint32 Sum = 0;
	const char* p = _pName;
	if (_bCaseSensitive)
	{
		for (; *p; p++)
			Sum += uint32(int32(int8(*p)));
	}
	else
	{
		// Folds and sums as the CStr version does: a name inserted as a CStr and looked up as a
		// plain string must land in the same bucket.
		for (; *p; p++)
			Sum += uint32(int32(int8(uint8(MRTC_CharToUpper(uint8(*p))))));
	}
	_Len = int(p - _pName);
	return int32(Sum);
}

// Whether a stored name equals an 8-bit name of _Len characters: lengths first, then
// the characters (exactly, or folded as the case-insensitive comparison folds them).
static bool MDA_StringHash_Equal(const CStr& _Stored, const char* _pName, int _Len, bool _bCaseSensitive)
{
	// A wide stored name cannot be compared byte by byte with an 8-bit one, so the general
	// comparison decides.
	if (_Stored.IsUnicode())
	{
		int c = _bCaseSensitive ? CStrBase::Compare(_Stored, _pName) : CStrBase::CompareNoCase(_Stored, _pName);
		return c == 0;
	}
	if (_Stored.Len() != _Len)
		return false;
	if (_Len == 0)
		return true;
	const char* pStored = _Stored.StrData();
	if (_bCaseSensitive)
		return memcmp(pStored, _pName, umint(_Len)) == 0;
	return MRTC_StrCompareNoCase(pStored, _pName) == 0;
}

// Bucket bits 0 to 15 (IDs and buckets are 16-bit).
static void MDA_StringHash_CheckBits(const CObj* _pSource, int _nIDs, int _nBucketBits)
{
	if (_nBucketBits < 0 || _nBucketBits > 15)
		MDA_Hash_ThrowError(_pSource, "Create",
			TFStr<128>("Invalid bucket bits %d for %d IDs: use 0 to 15.", _nBucketBits, _nIDs).Str());
}

void CStringHash::Create(int _nIDs, bool _bCaseSensitive, int _nBucketBits)
{
	MDA_StringHash_CheckBits(this, _nIDs, _nBucketBits);
	THash::Create(_nIDs, 1 << _nBucketBits, false);
	m_bCaseSensitive = _bCaseSensitive;
	// Masking works as a modulo because the bucket count is a power of two: 4 bits give 16 buckets
	// and the mask 15.
	m_HashAndMask = (1 << _nBucketBits) - 1;
}

int CStringHash::GetBucket(const CStr& _Name) const
{
	// The sum can be negative, but the mask keeps only its low bits, so the index lies between 0
	// and the mask. Without regard to case, "ab" sums to 65 + 66 = 131, which is bucket 3 of 16.
	return MDA_StringHash_Sum(_Name, m_bCaseSensitive) & m_HashAndMask;
}

int CStringHash::GetBucket(const char* _pName) const
{
	int Len;
	return MDA_StringHash_SumZ(MDA_StringHash_NonNull(_pName), m_bCaseSensitive, Len) & m_HashAndMask;
}

void CStringHash::Insert(int _ID, const CStr& _Name)
{
	// An ID has a single m_iNext and can sit in one chain only, so an older entry has to leave
	// before the ID is linked again.
	Remove(_ID);
	THash::Insert(_ID, GetBucket(_Name));
	m_pIDInfo[_ID].m_Element.m_Str = _Name;
}

int CStringHash::GetIndex(const CStr& _Name) const
{
	if (!m_pHash)
		MDA_Hash_ThrowNotInitialized(this, "GetIndex");
	// Different names can share a bucket, as "ab" and "ba" do, so the names themselves are
	// compared until one matches or -1 ends the chain.
	for (int ID = m_pHash[GetBucket(_Name)]; ID != -1; ID = m_pIDInfo[ID].m_iNext)
	{
		const CStr& Stored = m_pIDInfo[ID].m_Element.m_Str;
		int c = m_bCaseSensitive ? CStrBase::Compare(Stored, _Name) : CStrBase::CompareNoCase(Stored, _Name);
		if (c == 0)
			return ID;
	}
	return -1;
}

int CStringHash::GetIndex(const char* _pName) const
{
	if (!m_pHash)
		MDA_Hash_ThrowNotInitialized(this, "GetIndex");
	_pName = MDA_StringHash_NonNull(_pName);
	int Len;
	// The same pass yields the length, which lets 8-bit stored names of another length be turned
	// down without looking at their characters.
	int Bucket = MDA_StringHash_SumZ(_pName, m_bCaseSensitive, Len) & m_HashAndMask;
	for (int ID = m_pHash[Bucket]; ID != -1; ID = m_pIDInfo[ID].m_iNext)
	{
		if (MDA_StringHash_Equal(m_pIDInfo[ID].m_Element.m_Str, _pName, Len, m_bCaseSensitive))
			return ID;
	}
	return -1;
}

void CStringHashConst::Create(int _nIDs, bool _bCaseSensitive, int _nBucketBits)
{
	MDA_StringHash_CheckBits(this, _nIDs, _nBucketBits);
	THash::Create(_nIDs, 1 << _nBucketBits, false);
	m_bCaseSensitive = _bCaseSensitive;
	m_HashAndMask = (1 << _nBucketBits) - 1;
}

int CStringHashConst::GetBucket(const char* _pName) const
{
	int Len;
	return MDA_StringHash_SumZ(MDA_StringHash_NonNull(_pName), m_bCaseSensitive, Len) & m_HashAndMask;
}

void CStringHashConst::Insert(int _ID, const char* _pName)
{
	Remove(_ID);
	_pName = MDA_StringHash_NonNull(_pName);
	THash::Insert(_ID, GetBucket(_pName));
	// Just the pointer is kept, so the text must stay alive and unchanged while the ID is hashed.
	// A null name is stored as the empty string.
	m_pIDInfo[_ID].m_Element.m_pStr = _pName;
}

int CStringHashConst::GetIndex(const char* _pName) const
{
	if (!m_pHash)
		MDA_Hash_ThrowNotInitialized(this, "GetIndex");
	_pName = MDA_StringHash_NonNull(_pName);
	for (int ID = m_pHash[GetBucket(_pName)]; ID != -1; ID = m_pIDInfo[ID].m_iNext)
	{
		const char* pStored = m_pIDInfo[ID].m_Element.m_pStr;
		if (!pStored)
			continue;
		int c = m_bCaseSensitive ? strcmp(pStored, _pName) : MRTC_StrCompareNoCase(pStored, _pName);
		if (c == 0)
			return ID;
	}
	return -1;
}

// =================================================================================
// CHash2D
// =================================================================================

// Float to integer by truncation, defined for every input: NaN gives 0 and values
// beyond +-2^62 are clamped (no float that large has a meaningful cell anyway), so
// the shifts and +-1 steps that follow cannot overflow.
static int64 MDA_Hash2D_Trunc(fp32 _x)
{
	const fp32 Limit = 4611686018427387904.0f; // 2^62
	if (!(_x == _x))
		return 0;
	if (_x >= Limit)
		return int64(1) << 62;
	if (_x <= -Limit)
		return -(int64(1) << 62);
	return int64(_x);
}

CHash2D::CHash2D()
	: m_BoxSize(0), m_BoxShiftSize(0), m_BoxAndSize(0), m_AndX(0), m_AndY(0), m_nBoxesX(0), m_nBoxesY(0),
	  m_nBoxes(0), m_GlobalAndX(0), m_GlobalAndY(0)
{
}

void CHash2D::Create(int _nSide, int _CellBits, int _nIDs, bool _bLarge)
{
	if (_nSide < 1 || (_nSide & (_nSide - 1)) != 0)
		MDA_Hash_ThrowError(this, "Create", TFStr<128>("Cells per side must be a power of two. (%d)", _nSide).Str());
	// The first limit keeps the grid's width within 2^31, so its mask fits in an int32. The second
	// keeps the cell count in an int, which for powers of two means at most 32768 cells per side.
	if (_CellBits < 0 || _CellBits > 30 || (int64(_nSide) << _CellBits) > (int64(1) << 31) ||
		int64(_nSide) * _nSide > int64(0x7fffffff))
		MDA_Hash_ThrowError(this, "Create",
			TFStr<128>("Grid too large. (%d cells per side, %d cell bits)", _nSide, _CellBits).Str());

	THash::Create(_nIDs, _nSide * _nSide, _bLarge);

	m_BoxShiftSize = _CellBits;
	m_BoxSize = int32(1) << _CellBits;
	m_BoxAndSize = m_BoxSize - 1;
	m_nBoxesX = _nSide;
	m_nBoxesY = _nSide;
	m_AndX = _nSide - 1;
	m_AndY = _nSide - 1;
	m_nBoxes = _nSide * _nSide;
	m_GlobalAndX = int32((int64(_nSide) << _CellBits) - 1);
	m_GlobalAndY = m_GlobalAndX;
}

int CHash2D::GetCell(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max) const
{
	// The centre of the box picks the cell, and the grid repeats endlessly. With 8 cells of 16
	// units the mask is 127: a centre at 130 wraps to 2 and cell 0, and one at -1 becomes 127 and
	// cell 7. Places a grid width apart share a cell.
	int64 cx = (MDA_Hash2D_Trunc((_Min.x + _Max.x) * 0.5f) & int64(m_GlobalAndX)) >> m_BoxShiftSize;
	int64 cy = (MDA_Hash2D_Trunc((_Min.y + _Max.y) * 0.5f) & int64(m_GlobalAndY)) >> m_BoxShiftSize;
	return int(cy) * m_nBoxesX + int(cx);
}

void CHash2D::Insert(int _ID, const CVec3Dfp32& _Min, const CVec3Dfp32& _Max)
{
	if (!m_pHash)
		MDA_Hash_ThrowNotInitialized(this, "Insert");
	if (_ID < 0 || _ID >= m_nIDs)
		MDA_Hash_ThrowIDRange(this, "Insert", _ID, m_nIDs);
	if (m_pIDInfo[_ID].m_Flags & (HASH_INBUCKET | HASH_INLARGE))
		Remove(_ID);

	if (m_bLarge)
	{
		// An object filed by its centre must be small enough for a query grown by one cell to
		// reach it. With cells of 16 units, an extent of 14.5 counts as 15.5, is cut to 15 and
		// goes into a cell; an extent of 15 counts as 16 and joins the large list. Without that
		// list no size is checked.
		fp32 Size = 0.0f;
		fp32 w = _Max.x - _Min.x + 1.0f;
		fp32 h = _Max.y - _Min.y + 1.0f;
		if (w > Size)
			Size = w;
		if (h > Size)
			Size = h;
		if (MDA_Hash2D_Trunc(Size) >= m_BoxSize)
		{
			InsertLarge(_ID);
			return;
		}
	}
	THash::Insert(_ID, GetCell(_Min, _Max));
}

// The inclusive, wrapping cell range of one axis for a query from _Min to _Max: the
// cells of the box grown by one cell and one more on each side. A grown range of more
// cells than the side visits every cell: masking its ends alone would wrap them past
// each other and visit only the few cells between them.
static void MDA_Hash2D_Range(fp32 _Min, fp32 _Max, int32 _nSide, int32 _CellSize, int32 _CellBits, int32 _And,
	int32& _i0, int32& _i1)
{
	if (fp32(int64(_nSide) * _CellSize) < (_Max - _Min) + fp32(2 * int64(_CellSize)) + 3.0f)
	{
		_i0 = 0;
		_i1 = _And;
		return;
	}
	// With 8 cells of 16 units, a query from 100 to 110 grows to 84 and 126, which are cells 5 and
	// 7, and one more step each way gives 4 and 8. Masked with 7, the range runs from 4 to 0,
	// which the caller's loops walk as 4, 5, 6, 7, 0.
	int64 c0 = (MDA_Hash2D_Trunc(_Min - fp32(_CellSize)) >> _CellBits) - 1;
	int64 c1 = (MDA_Hash2D_Trunc(_Max + fp32(_CellSize)) >> _CellBits) + 1;
	_i0 = int32(c0 & _And);
	_i1 = int32(c1 & _And);
	// With _Max not below _Min the ends are at least two cells apart before masking, so equal ends
	// mean a whole turn of the grid; a loop that stops at _i1 would visit one cell only.
	if (_i0 == _i1 || c1 - c0 > int64(_nSide))
	{
		_i0 = 0;
		_i1 = _And;
	}
}

int CHash2D::EnumerateBox(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet)
{
	return Enumerate(_Min, _Max, _piRet, _MaxRet, false);
}

int CHash2D::EnumerateBoxUpTo(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet)
{
	return Enumerate(_Min, _Max, _piRet, _MaxRet, true);
}

int CHash2D::GetNumHashed() const
{
	int n = 0;
	for (int i = 0; i < m_lIDInfo.Len(); i++)
		n += (m_lIDInfo[i].m_Flags & HASH_INBUCKET) ? 1 : 0;
	return n;
}

int CHash2D::GetNumLarge() const
{
	int n = 0;
	for (int i = 0; i < m_lIDInfo.Len(); i++)
		n += (m_lIDInfo[i].m_Flags & HASH_INLARGE) ? 1 : 0;
	return n;
}

CStr CHash2D::GetString() const
{
	return CStr("nHashed %d, nLarge %d, MaxIDs %d", GetNumHashed(), GetNumLarge(), int(m_nIDs));
}

int CHash2D::Enumerate(const CVec3Dfp32& _Min, const CVec3Dfp32& _Max, int32* _piRet, int _MaxRet, bool _bStopWhenFull)
{
	MRTC_ProfileScope Scope("CHash2D::EnumerateBox");
	if (!m_pHash)
		MDA_Hash_ThrowNotInitialized(this, "EnumerateBox");
	if (!_piRet || _MaxRet < 0)
		_MaxRet = 0;

	int nRet = 0;
	if (m_bLarge)
	{
		// Large objects have no cell, so they are handed out whatever the query box is, ahead of
		// the others.
		for (int ID = m_iLarge; ID != -1; ID = m_pIDInfo[ID].m_iNext)
		{
			// Tested before the write, so a result that fills the buffer exactly still succeeds.
			// EnumerateBoxUpTo stops with what it has, while EnumerateBox raises an error.
			if (nRet >= _MaxRet)
			{
				if (_bStopWhenFull)
					return nRet;
				ThrowError("EnumerateBox", TFStr<128>("Out of enumeration-space. (1) (%d/%d)", nRet, _MaxRet).Str());
			}
			_piRet[nRet++] = ID;
		}
	}

	int32 x0, x1, y0, y1;
	MDA_Hash2D_Range(_Min.x, _Max.x, m_nBoxesX, m_BoxSize, m_BoxShiftSize, m_AndX, x0, x1);
	MDA_Hash2D_Range(_Min.y, _Max.y, m_nBoxesY, m_BoxSize, m_BoxShiftSize, m_AndY, y0, y1);

	// The end test follows the body and checks for equality, because a wrapped range can start
	// above its end. An ID sits in one chain and a cell is visited once, so the result has no
	// duplicates. It holds candidates only: their own boxes are not tested here.
	for (int32 y = y0;; y = (y + 1) & m_AndY)
	{
		for (int32 x = x0;; x = (x + 1) & m_AndX)
		{
			for (int ID = m_pHash[y * m_nBoxesX + x]; ID != -1; ID = m_pIDInfo[ID].m_iNext)
			{
				if (nRet >= _MaxRet)
				{
					if (_bStopWhenFull)
						return nRet;
					ThrowError("EnumerateBox", TFStr<128>("Out of enumeration-space. (2) (%d/%d)", nRet, _MaxRet).Str());
				}
				_piRet[nRet++] = ID;
			}
			if (x == x1)
				break;
		}
		if (y == y1)
			break;
	}
	return nRet;
}

// =================================================================================
// Intrusive hashes: shared parts
// =================================================================================

// The member records of every CDA_Hash. Constant-initialised, never destroyed.
constinit CDA_Pool_Static CDA_HashableMember::m_Pool(sizeof(CDA_HashableMember), 0x10000);

// A bucket array of _nBuckets pointers from the process memory manager (block type
// 5), or null.
static void* MDA_Hash_AllocBuckets(uint32 _nBuckets)
{
	return MRTC_GetMemoryManager()->AllocDebug(umint(_nBuckets) * sizeof(void*), 5, nullptr, 0);
}

static void MDA_Hash_FreeBuckets(void* _pBuckets)
{
	if (_pBuckets)
		MRTC_GetMemoryManager()->Free(_pBuckets);
}

static void MDA_Hash_CheckInit(int _Bits, int _KeyOffset, const char* _pFunction)
{
	(void)_KeyOffset;
	if (_Bits < 0 || _Bits > MDA_HASH_MAXBITS)
		MDA_Hash_ThrowError(nullptr, _pFunction,
			TFStr<128>("Invalid bucket bits %d: use 0 to %d.", _Bits, int(MDA_HASH_MAXBITS)).Str());
}

// The bucket bits a resize mode asks for after an insertion, or -1 to stay.
static int MDA_Hash_ResizeBits(int _Mode, int32 _nMembers, uint32 _nBuckets, int _Bits)
{
	int64 nMembers = _nMembers;
	int64 nBuckets = _nBuckets;
	bool bGrow, bShrink;
	if (_Mode == 0)
		return -1;
	if (_Mode == 2)
	{
		// With 16 buckets, mode 2 grows at 17 members and shrinks at 7 or fewer.
		bGrow = nMembers > nBuckets;
		bShrink = nMembers * 2 < nBuckets;
	}
	else
	{
		// With 16 buckets, this grows at 33 members and shrinks at 15 or fewer. Once grown to 32
		// buckets, 33 members are too many to shrink again, so the size does not swing back and
		// forth.
		bGrow = nMembers > nBuckets * 2;
		bShrink = nMembers < nBuckets;
	}
	if (bGrow)
		return (_Bits < MDA_HASH_MAXBITS) ? _Bits + 1 : -1;
	if (bShrink)
		return (_Bits > 0) ? _Bits - 1 : -1;
	return -1;
}

// =================================================================================
// CDA_Hash
// =================================================================================

CDA_Hash::CDA_Hash()
	: m_ppHash(nullptr), m_HashAnd(0), m_HashSize(0), m_nMembers(0), m_HashBits(0), m_ResizeMode(1), m_KeyOffset(0)
{
}

CDA_Hash::CDA_Hash(int _Bits, int _KeyOffset, int _Mode) : CDA_Hash()
{
	// There are no records yet, so the rehash inside computes no key's hash while the derived part
	// is still unbuilt.
	InitHash(_Bits, _KeyOffset, _Mode);
}

CDA_Hash::~CDA_Hash()
{
	if (m_ppHash)
	{
		for (uint32 i = 0; i < m_HashSize; i++)
		{
			// Objects may outlive the hash, so each record must leave its object's list; otherwise
			// the object's destructor would call RemoveMember on a hash that is gone. The bucket
			// chains are dropped whole and need no relinking.
			CDA_HashableMember* pMember = m_ppHash[i];
			while (pMember)
			{
				CDA_HashableMember* pNext = pMember->m_pNext;
				// Leave the object's list of records.
				if (pMember->m_pPrevOfObj)
					pMember->m_pPrevOfObj->m_pNextOfObj = pMember->m_pNextOfObj;
				else
					pMember->m_pObj->m_pFirstMember = pMember->m_pNextOfObj;
				if (pMember->m_pNextOfObj)
					pMember->m_pNextOfObj->m_pPrevOfObj = pMember->m_pPrevOfObj;
				pMember->~CDA_HashableMember();
				CDA_Poolable::PoolDelete(pMember, CDA_HashableMember::m_Pool);
				pMember = pNext;
			}
		}
	}
	MDA_Hash_FreeBuckets(m_ppHash);
	m_ppHash = nullptr;
}

void CDA_Hash::InitHash(int _Bits, int _KeyOffset, int _Mode)
{
	MDA_Hash_CheckInit(_Bits, _KeyOffset, "CDA_Hash::InitHash");
	m_KeyOffset = _KeyOffset;
	m_ResizeMode = uint8(_Mode);
	if (!Rehash(_Bits))
		ThrowMemError_static("CDA_Hash::InitHash");
}

bool CDA_Hash::Rehash(int _Bits)
{
	uint32 nBuckets = uint32(1) << _Bits;
	// The new array is obtained first, so on failure the old table stays complete and usable.
	CDA_HashableMember** ppNew = (CDA_HashableMember**)MDA_Hash_AllocBuckets(nBuckets);
	if (!ppNew)
		return false;
	for (uint32 i = 0; i < nBuckets; i++)
		ppNew[i] = nullptr;

	CDA_HashableMember** ppOld = m_ppHash;
	uint32 nOld = ppOld ? m_HashSize : 0;
	// The new array, mask and bits must be in place before the loop, which computes hash values
	// and slots from them.
	m_ppHash = ppNew;
	m_HashSize = nBuckets;
	m_HashAnd = nBuckets - 1;
	m_HashBits = uint8(_Bits);

	// Move every record (the hash value may depend on the bucket bits).
	for (uint32 i = 0; i < nOld; i++)
	{
		CDA_HashableMember* pMember = ppOld[i];
		while (pMember)
		{
			CDA_HashableMember* pNext = pMember->m_pNext;
			CDA_HashableMember** ppSlot = &m_ppHash[GetHash(KeyOf(pMember->m_pObj)) & m_HashAnd];
			// RemoveMember reaches the head of a chain through this address, which would point
			// into the freed old array if it were not renewed.
			pMember->m_ppSlot = ppSlot;
			pMember->m_pPrev = nullptr;
			pMember->m_pNext = *ppSlot;
			if (*ppSlot)
				(*ppSlot)->m_pPrev = pMember;
			*ppSlot = pMember;
			pMember = pNext;
		}
	}
	MDA_Hash_FreeBuckets(ppOld);
	return true;
}

void CDA_Hash::AutoResize()
{
	int Bits = MDA_Hash_ResizeBits(m_ResizeMode, m_nMembers, m_HashSize, m_HashBits);
	if (Bits >= 0)
		Rehash(Bits); // without memory the old buckets simply stay
}

CDA_HashableMember* CDA_Hash::FindMember(const void* _pKey)
{
	if (!m_ppHash)
		return nullptr;
	for (CDA_HashableMember* pMember = m_ppHash[GetHash(_pKey) & m_HashAnd]; pMember; pMember = pMember->m_pNext)
	{
		if (IsSame(KeyOf(pMember->m_pObj), _pKey))
			return pMember;
	}
	return nullptr;
}

CDA_Hashable* CDA_Hash::Get(const void* _pKey)
{
	CDA_HashableMember* pMember = FindMember(_pKey);
	return pMember ? pMember->m_pObj : nullptr;
}

CDA_HashableMember* CDA_Hash::GetMember(const void* _pKey)
{
	return FindMember(_pKey);
}

void CDA_Hash::MoveToLoc(CDA_Hash* _pHash)
{
	(void)_pHash;
}

void CDA_Hash::Insert(CDA_Hashable* _pObj)
{
	if (!m_ppHash)
		MDA_Hash_ThrowNotInitialized(nullptr, "CDA_Hash::Insert");

	const uint8* pKey = KeyOf(_pObj);
	// Keys are expected to be unique. The report does not itself skip the insertion, and a lookup
	// returns the first match in the chain.
	if (Get(pKey))
		MRTC_AssertBreakReport("Object ID already in m_ppHash");
	CDA_HashableMember** ppSlot = &m_ppHash[GetHash(pKey) & m_HashAnd];

	// Taken before any link is written, so running out of memory leaves the object and the hash
	// untouched.
	CDA_HashableMember* pMember = new (CDA_HashableMember::m_Pool) CDA_HashableMember;
	if (!pMember)
		ThrowMemError_static("CDA_Hash::Insert");

	// First in the object's list of records...
	pMember->m_pObj = _pObj;
	pMember->m_pHash = this;
	pMember->m_pNextOfObj = _pObj->m_pFirstMember;
	if (_pObj->m_pFirstMember)
		_pObj->m_pFirstMember->m_pPrevOfObj = pMember;
	_pObj->m_pFirstMember = pMember;

	// ... and first in the bucket's chain.
	pMember->m_ppSlot = ppSlot;
	pMember->m_pNext = *ppSlot;
	if (*ppSlot)
		(*ppSlot)->m_pPrev = pMember;
	*ppSlot = pMember;
	m_nMembers++;

	// Comes last, because a rehash walks the chains and needs the new record linked and counted.
	AutoResize();
}

void CDA_Hash::RemoveMember(CDA_HashableMember* _pMember)
{
	if (!_pMember)
		return;
	// The first record of a chain has no predecessor, so the bucket itself is made to point past
	// it.
	if (_pMember->m_pPrev)
		_pMember->m_pPrev->m_pNext = _pMember->m_pNext;
	else
		*_pMember->m_ppSlot = _pMember->m_pNext;
	if (_pMember->m_pNext)
		_pMember->m_pNext->m_pPrev = _pMember->m_pPrev;

	CDA_Hashable* pObj = _pMember->m_pObj;
	if (_pMember->m_pPrevOfObj)
		_pMember->m_pPrevOfObj->m_pNextOfObj = _pMember->m_pNextOfObj;
	else
		pObj->m_pFirstMember = _pMember->m_pNextOfObj;
	if (_pMember->m_pNextOfObj)
		_pMember->m_pNextOfObj->m_pPrevOfObj = _pMember->m_pPrevOfObj;

	// Removal leaves the bucket count alone; AutoResize runs on insertion.
	m_nMembers--;
	_pMember->~CDA_HashableMember();
	CDA_Poolable::PoolDelete(_pMember, CDA_HashableMember::m_Pool);
}

// =================================================================================
// CDA_IDHash
// =================================================================================

CDA_IDHash::CDA_IDHash(int _Bits, int _KeyOffset, int _KeySize, int _Mode) : m_KeySize(4)
{
	InitHash(_Bits, _KeyOffset, _KeySize, _Mode);
}

void CDA_IDHash::InitHash(int _Bits, int _KeyOffset, int _KeySize, int _Mode)
{
	if (_KeySize < 1)
		MDA_Hash_ThrowError(nullptr, "CDA_IDHash::InitHash", TFStr<64>("Invalid key size %d.", _KeySize).Str());
	MDA_Hash_CheckInit(_Bits, _KeyOffset, "CDA_IDHash::InitHash");
	// The base class's rehash may call GetHash, which reads the key size, so the size is set
	// first.
	m_KeySize = _KeySize;
	CDA_Hash::InitHash(_Bits, _KeyOffset, _Mode);
}

static uint16 MDA_Load16(const uint8* _p)
{
	uint16 v;
	// Copied as bytes, because a key inside an object may lie at an address not aligned for its
	// type.
	memcpy(&v, _p, 2);
	return v;
}

static uint32 MDA_Load32(const uint8* _p)
{
	uint32 v;
	memcpy(&v, _p, 4);
	return v;
}

uint32 CDA_IDHash::HashKey(const void* _pKey, int _KeySize, int _Bits)
{
	const uint8* p = (const uint8*)_pKey;
	switch (_KeySize)
	{
	case 1:
		return p[0];
	case 2:
		if (_Bits > 8)
			return MDA_Load16(p);
		return uint32(p[0] + p[1]) & 0xff;
	case 4:
		// The sums are kept as wide as the table needs. For the key 0x12345678, up to 8 bucket
		// bits give 0x12 + 0x34 + 0x56 + 0x78 = 0x114, cut to 0x14; 9 to 16 bits give 0x1234 +
		// 0x5678 = 0x68AC; more bits use the key as it is.
		if (_Bits > 16)
			return MDA_Load32(p);
		if (_Bits > 8)
			return uint32(MDA_Load16(p) + MDA_Load16(p + 2)) & 0xffff;
		return uint32(p[0] + p[1] + p[2] + p[3]) & 0xff;
	default:
		break;
	}

	uint32 Sum = 0;
	if (_Bits > 16)
	{
		int i = 0;
		// Four bytes at a time, then what is left: a key of 7 bytes is summed as four, two and
		// one.
		for (; i + 4 <= _KeySize; i += 4)
			Sum += MDA_Load32(p + i);
		if (_KeySize - i >= 2)
		{
			Sum += MDA_Load16(p + i);
			i += 2;
		}
		if (i < _KeySize)
			Sum += p[i];
		return Sum;
	}
	if (_Bits > 8)
	{
		int i = 0;
		for (; i + 2 <= _KeySize; i += 2)
			Sum += MDA_Load16(p + i);
		if (i < _KeySize)
			Sum += p[i];
		return Sum & 0xffff;
	}
	for (int i = 0; i < _KeySize; i++)
		Sum += p[i];
	return Sum & 0xff;
}

bool CDA_IDHash::SameKey(const void* _pA, const void* _pB, int _KeySize)
{
	const uint8* a = (const uint8*)_pA;
	const uint8* b = (const uint8*)_pB;
	switch (_KeySize)
	{
	case 1:
		return a[0] == b[0];
	case 2:
		return MDA_Load16(a) == MDA_Load16(b);
	case 4:
		return MDA_Load32(a) == MDA_Load32(b);
	default:
		return memcmp(a, b, umint(_KeySize)) == 0;
	}
}

uint32 CDA_IDHash::GetHash(const void* _pKey)
{
	return HashKey(_pKey, m_KeySize, m_HashBits);
}

bool CDA_IDHash::IsSame(const void* _pObjKey, const void* _pKey)
{
	(void)_pObjKey;
	(void)_pKey;
	return false;
}

CDA_HashableMember* CDA_IDHash::GetMember(const void* _pKey)
{
	if (!m_ppHash)
		MDA_Hash_ThrowNotInitialized(nullptr, "CDA_IDHash::Get");
	CDA_HashableMember* pMember = m_ppHash[HashKey(_pKey, m_KeySize, m_HashBits) & m_HashAnd];
	if (m_KeySize == 4)
	{
		// The common case, with the key loaded once.
		uint32 Key = MDA_Load32((const uint8*)_pKey);
		for (; pMember; pMember = pMember->m_pNext)
		{
			if (MDA_Load32(KeyOf(pMember->m_pObj)) == Key)
				return pMember;
		}
		return nullptr;
	}
	for (; pMember; pMember = pMember->m_pNext)
	{
		if (SameKey(KeyOf(pMember->m_pObj), _pKey, m_KeySize))
			return pMember;
	}
	return nullptr;
}

CDA_Hashable* CDA_IDHash::Get(const void* _pKey)
{
	CDA_HashableMember* pMember = CDA_IDHash::GetMember(_pKey);
	return pMember ? pMember->m_pObj : nullptr;
}

// =================================================================================
// CDA_Hashable
// =================================================================================

CDA_Hashable::~CDA_Hashable()
{
	// RemoveMember takes the first record off this list, so the loop ends once the object is in no
	// hash. The derived part, which may hold the key, is already destroyed by now; removal follows
	// stored pointers and does not read the key.
	while (m_pFirstMember)
		m_pFirstMember->m_pHash->RemoveMember(m_pFirstMember);
}

CDA_HashableMember* CDA_Hashable::Hash_GetMember(const CDA_Hash* _pHash) const
{
	for (CDA_HashableMember* pMember = m_pFirstMember; pMember; pMember = pMember->m_pNextOfObj)
	{
		if (pMember->m_pHash == _pHash)
			return pMember;
	}
	return nullptr;
}

void CDA_Hashable::Hash_Insert(CDA_Hash* _pHash)
{
	if (!_pHash)
	{
		MRTC_AssertBreakReport("The hash must not be null");
		return;
	}
	_pHash->Insert(this);
}

void CDA_Hashable::Hash_Remove(CDA_Hash* _pHash)
{
	if (!_pHash)
		return;
	CDA_HashableMember* pMember = Hash_GetMember(_pHash);
	if (pMember)
		_pHash->RemoveMember(pMember);
}

void CDA_Hashable::MoveToLoc(CDA_Hashable* _pObj)
{
	(void)_pObj;
}

// =================================================================================
// CDA_HashSmall and CDA_HashLink
// =================================================================================

CDA_HashSmall::CDA_HashSmall()
	: m_ppHash(nullptr), m_HashAnd(0), m_HashSize(0), m_nMembers(0), m_HashBits(0), m_ResizeMode(1), m_KeyOffset(0)
{
	// The sentinel ends every chain and tells a leaving link which hash it was in.
	m_Sentinel.m_ppSlot = reinterpret_cast<CDA_HashLink**>(this);
}

CDA_HashSmall::CDA_HashSmall(int _Bits, int _KeyOffset, int _Mode) : CDA_HashSmall()
{
	InitHash(_Bits, _KeyOffset, _Mode);
}

CDA_HashSmall::~CDA_HashSmall()
{
	if (m_ppHash)
	{
		for (uint32 i = 0; i < m_HashSize; i++)
		{
			CDA_HashLink* pLink = m_ppHash[i];
			while (!IsSentinel(pLink))
			{
				CDA_HashLink* pNext = pLink->m_pNext;
				// Cleared so that a link which outlives the hash counts as being in none; its
				// removal then returns at once instead of following the chain to a dead sentinel.
				pLink->m_pObj = nullptr;
				pLink->m_ppSlot = nullptr;
				pLink->m_pPrev = nullptr;
				pLink->m_pNext = nullptr;
				pLink = pNext;
			}
		}
	}
	m_nMembers = 0;
	MDA_Hash_FreeBuckets(m_ppHash);
	m_ppHash = nullptr;
	m_Sentinel.m_ppSlot = nullptr;
}

void CDA_HashSmall::InitHash(int _Bits, int _KeyOffset, int _Mode)
{
	MDA_Hash_CheckInit(_Bits, _KeyOffset, "CDA_HashSmall::InitHash");
	m_KeyOffset = _KeyOffset;
	m_ResizeMode = uint8(_Mode);
	if (!Rehash(_Bits))
		ThrowMemError_static("CDA_HashSmall::InitHash");
}

void CDA_HashSmall::LinkInto(CDA_HashLink* _pLink)
{
	// The key is reached through m_pObj, so that must be set before. Counting is left to the
	// caller, because a rehash links the same members again.
	const uint8* pKey = (const uint8*)_pLink->m_pObj + m_KeyOffset;
	CDA_HashLink** ppSlot = &m_ppHash[GetHash(pKey) & m_HashAnd];
	_pLink->m_ppSlot = ppSlot;
	_pLink->m_pPrev = nullptr;
	_pLink->m_pNext = *ppSlot;
	// One sentinel is shared by all chains, so it gets no back link.
	if (!IsSentinel(*ppSlot))
		(*ppSlot)->m_pPrev = _pLink;
	*ppSlot = _pLink;
}

bool CDA_HashSmall::Rehash(int _Bits)
{
	uint32 nBuckets = uint32(1) << _Bits;
	CDA_HashLink** ppNew = (CDA_HashLink**)MDA_Hash_AllocBuckets(nBuckets);
	if (!ppNew)
		return false;
	// An empty bucket holds the sentinel and not null, because the chain walks test for the
	// sentinel alone.
	for (uint32 i = 0; i < nBuckets; i++)
		ppNew[i] = &m_Sentinel;

	CDA_HashLink** ppOld = m_ppHash;
	uint32 nOld = ppOld ? m_HashSize : 0;
	m_ppHash = ppNew;
	m_HashSize = nBuckets;
	m_HashAnd = nBuckets - 1;
	m_HashBits = uint8(_Bits);
	for (uint32 i = 0; i < nOld; i++)
	{
		CDA_HashLink* pLink = ppOld[i];
		while (!IsSentinel(pLink))
		{
			CDA_HashLink* pNext = pLink->m_pNext;
			LinkInto(pLink);
			pLink = pNext;
		}
	}
	MDA_Hash_FreeBuckets(ppOld);
	return true;
}

void CDA_HashSmall::AutoResize()
{
	int Bits = MDA_Hash_ResizeBits(m_ResizeMode, m_nMembers, m_HashSize, m_HashBits);
	if (Bits >= 0)
		Rehash(Bits);
}

void* CDA_HashSmall::Get(const void* _pKey)
{
	if (!m_ppHash)
		return nullptr;
	for (CDA_HashLink* pLink = m_ppHash[GetHash(_pKey) & m_HashAnd]; !IsSentinel(pLink); pLink = pLink->m_pNext)
	{
		if (IsSame((const uint8*)pLink->m_pObj + m_KeyOffset, _pKey))
			return pLink->m_pObj;
	}
	return nullptr;
}

void CDA_HashLink::Hash_Insert(CDA_HashSmall* _pHash, void* _pObj)
{
	// A link can be in one hash at a time, so it leaves the old one first. Passing a null hash or
	// object therefore just takes it out.
	if (m_pObj)
		RemoveFromHash();
	if (!_pHash || !_pObj)
		return;
	if (!_pHash->m_ppHash)
	{
		// A hash built without InitHash has 0 bits, so its first insertion sets it up with 1 bit,
		// which is two buckets, and with the key offset and mode it already holds.
		int Bits = _pHash->m_HashBits + 1;
		_pHash->InitHash((Bits > MDA_HASH_MAXBITS) ? MDA_HASH_MAXBITS : Bits, _pHash->m_KeyOffset, _pHash->m_ResizeMode);
	}

	if (_pHash->Get((const uint8*)_pObj + _pHash->m_KeyOffset))
		MRTC_AssertBreakReport("Object ID already in m_ppHash");

	// The order matters: LinkInto reads the key through m_pObj, and AutoResize needs a count that
	// includes this link.
	m_pObj = _pObj;
	_pHash->LinkInto(this);
	_pHash->m_nMembers++;
	_pHash->AutoResize();
}

CDA_HashSmall* CDA_HashLink::GetHash() const
{
	if (!m_pObj)
		return nullptr;
	// A link does not store its hash. The chain ends at the sentinel, known by its null m_pObj,
	// whose m_ppSlot holds the address of the hash instead of a bucket. The price is a walk over
	// the rest of the chain.
	const CDA_HashLink* pLink = m_pNext;
	while (pLink->m_pObj)
		pLink = pLink->m_pNext;
	return reinterpret_cast<CDA_HashSmall*>(pLink->m_ppSlot);
}

void CDA_HashLink::RemoveFromHash()
{
	if (!m_pObj)
		return;
	// Asked before unlinking, because the way to the hash leads through m_pNext.
	CDA_HashSmall* pHash = GetHash();
	if (m_pPrev)
		m_pPrev->m_pNext = m_pNext;
	else
		*m_ppSlot = m_pNext;
	if (m_pNext->m_pObj)
		m_pNext->m_pPrev = m_pPrev;
	pHash->m_nMembers--;
	// A null m_pObj marks the link as being in no hash, which a second removal and the next
	// insertion both test.
	m_pObj = nullptr;
	m_ppSlot = nullptr;
	m_pPrev = nullptr;
	m_pNext = nullptr;
}
