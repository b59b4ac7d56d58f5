// The growable vector core: growth, insertion, deletion, length changes and range
// errors, written once for every element type. Elements are reached only through the
// five operations of the list-data record, so nothing here knows the element type.
#include "MDA_Vector.h"

#include "MDA_MemoryManager.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_Str.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>

int32 CListVectorCore::m_GlobalFlags = 0;

// ---------------------------------------------------------------------------------
// CListVectorData
// ---------------------------------------------------------------------------------
void* CListVectorData::operator new(size_t _Size) noexcept
{
	return MRTC_GetMemoryManager()->Alloc(_Size);
}

void CListVectorData::operator delete(void* _p) noexcept
{
	MRTC_GetMemoryManager()->Free(_p);
}

void CListVectorData::Delete()
{
	delete this;
}

void* CListVectorData::AllocObjects(int)
{
	return nullptr;
}

void CListVectorData::FreeScalar(void*, int)
{
}

void CListVectorData::CopyElement(const void* _pSource, void* _pDest)
{
	// An untyped record can only move bytes.
	if (_pSource != _pDest)
		memcpy(_pDest, _pSource, size_t(m_ElementSize));
}

void CListVectorData::MoveElementRange(void* _pSource, void* _pDest, int _n, bool _bLastFirst)
{
	CopyElementRange(_pSource, _pDest, _n, _bLastFirst);
}

const char* CListVectorData::ElementTypeName() const
{
	return "void";
}

void CListVectorData::CopyElementRange(const void* _pSource, void* _pDest, int _n, bool _bLastFirst)
{
	const mint ElemSize = m_ElementSize;
	const uint8* pSource = (const uint8*)_pSource;
	uint8* pDest = (uint8*)_pDest;
	if (_bLastFirst)
		for (int i = _n - 1; i >= 0; i--)
			CopyElement(pSource + i * ElemSize, pDest + i * ElemSize);
	else
		for (int i = 0; i < _n; i++)
			CopyElement(pSource + i * ElemSize, pDest + i * ElemSize);
}

// ---------------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------------
void* CListVectorCore::AllocBlock(mint _Size)
{
	if (_Size < 0)
		return nullptr;
	return MRTC_GetMemoryManager()->Alloc(umint(_Size ? _Size : 1));
}

void CListVectorCore::FreeBlock(void* _pBlock)
{
	if (_pBlock)
		MRTC_GetMemoryManager()->Free(_pBlock);
}

const char* CListVectorCore::TypeName(const std::type_info& _Type, bool _bClass, char* _pBuffer, int _BufferSize)
{
	if (_BufferSize <= 0)
		return _pBuffer;
	int Status = 0;
	char* pDemangled = abi::__cxa_demangle(_Type.name(), nullptr, nullptr, &Status);
	const char* pName = (Status == 0 && pDemangled) ? pDemangled : _Type.name();
	MRTC_snprintf(_pBuffer, _BufferSize, _bClass ? "class %s" : "%s", pName);
	free(pDemangled);
	return _pBuffer;
}

// Largest element count a buffer may have: counts are 32-bit signed.
static const int64 g_MaxElements = INT32_MAX;

// ---------------------------------------------------------------------------------
// Record lifetime
// ---------------------------------------------------------------------------------
CListVectorCore::~CListVectorCore()
{
	CListVectorData* pData = m_pListData;
	if (pData && pData->m_nShareCount == 0)
	{
		pData->FreeScalar(pData->m_pList, pData->m_AllocLen);
		pData->m_pList = nullptr;
		pData->Delete();
	}
	m_pListData = nullptr;
}

void CListVectorCore::Core_Attach(CListVectorData* _pData, int _ElementSize)
{
	if (!_pData)
		ThrowMemError("Init");
	_pData->m_nShareCount = 1;
	_pData->m_ElementSize = _ElementSize;
	m_pListData = _pData;
}

void CListVectorCore::Core_Share(const CListVectorCore& _Other)
{
	// The source gets a record of its own first, so both end up sharing it.
	if (!_Other.m_pListData)
		const_cast<CListVectorCore&>(_Other).Init();
	CListVectorData* pData = _Other.m_pListData;
	// Count the new share before releasing the old one: self-assignment keeps the record.
	pData->m_nShareCount++;
	Destroy();
	m_pListData = pData;
}

void CListVectorCore::Destroy()
{
	CListVectorData* pData = m_pListData;
	if (!pData || pData->m_nShareCount == 0)
		return;
	if (--pData->m_nShareCount == 0)
	{
		pData->FreeScalar(pData->m_pList, pData->m_AllocLen);
		pData->m_pList = nullptr;
		pData->Delete();
	}
	m_pListData = nullptr;
}

int CListVectorCore::MRTC_ObjSize() const
{
	int64 Size = int64(sizeof(CListVectorCore));
	if (m_pListData)
		Size += int64(sizeof(CListVectorData)) + int64(m_pListData->m_AllocLen) * m_pListData->m_ElementSize;
	return (Size > INT32_MAX) ? INT32_MAX : int(Size);
}

// ---------------------------------------------------------------------------------
// Element copies
// ---------------------------------------------------------------------------------
void CListVectorCore::CopyElements(const void* _pSource, void* _pDest, int _n)
{
	if (_n > 0)
		m_pListData->CopyElementRange(_pSource, _pDest, _n, false);
}

// ---------------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------------
void CListVectorCore::InsertxElements(int _Pos, const void* _pSource, int _n, bool _bGrowStep)
{
	Core_Need();
	CListVectorData* pData = m_pListData;
	const int Len = pData->m_Len;
	if (_Pos < 0 || _Pos > Len)
		ThrowError("InsertxElements", TFStr<128>("Invalid position: %d/%d", _Pos, Len).Str());
	if (_n < 0)
		ThrowError("InsertxElements", TFStr<128>("Invalid count: %d", _n).Str());
	if (_n == 0)
		return;

	const mint ElemSize = pData->m_ElementSize;
	uint8* pOld = (uint8*)pData->m_pList;
	uint8* pTarget = pOld;
	int NewAlloc = pData->m_AllocLen;
	const int64 Need = int64(Len) + _n;

	if (Need > pData->m_AllocLen)
	{
		if (pData->m_AllocLen < _Pos)
			ThrowError("InsertxElements", "Internal error. (3)");

		const int Grow = pData->m_Grow;
		int64 NewAlloc64 = Need;
		if (Grow > 0 && (_bGrowStep || Len > 0))
		{
			// Whole grow steps on top of the current allocation.
			int64 Alloc = pData->m_AllocLen;
			NewAlloc64 = Alloc + ((Need - Alloc + Grow - 1) / Grow) * Grow;
			if (NewAlloc64 > g_MaxElements)
				NewAlloc64 = Need;
		}
		pTarget = nullptr;
		if (NewAlloc64 <= g_MaxElements)
			pTarget = (uint8*)pData->AllocObjects(int(NewAlloc64));
		if (!pTarget)
			ThrowMemError(TFStr<128>("InsertxElements (Ins %d, Resize %d -> %d, Grow %d)", _n, Len,
				int(NewAlloc64 > g_MaxElements ? g_MaxElements : NewAlloc64), Grow).Str());
		NewAlloc = int(NewAlloc64);

		if (pData->m_AllocLen < _Pos)
		{
			pData->FreeScalar(pTarget, NewAlloc);
			ThrowError("InsertxElements", "Internal error. (4)");
		}
	}
	else if (!pOld)
		ThrowError("InsertxElements", "Internal error.");

	const uint8* pSource = (const uint8*)_pSource;
	if (pTarget != pOld)
	{
		// A new buffer: the inserted copies first, while the old elements (which the
		// source may lie among) are intact; then the old elements move over. Moves
		// cannot fail; element types without a non-throwing move are copied, and a
		// failing copy leaves the old buffer untouched and in charge.
		try
		{
			pData->CopyElementRange(pSource, pTarget + _Pos * ElemSize, _n, false);
			if (_Pos > 0)
				pData->MoveElementRange(pOld, pTarget, _Pos, false);
			if (Len > _Pos)
				pData->MoveElementRange(pOld + _Pos * ElemSize, pTarget + (_Pos + _n) * ElemSize, Len - _Pos, false);
		}
		catch (...)
		{
			pData->FreeScalar(pTarget, NewAlloc);
			throw;
		}
		pData->m_Len = Len + _n;
		pData->FreeScalar(pOld, pData->m_AllocLen);
		pData->m_pList = pTarget;
		pData->m_AllocLen = NewAlloc;
		return;
	}

	// In place. Make room: elements _Pos ... Len - 1 move up by _n, the last first
	// (every slot they leave is assigned below). A failing element assignment
	// leaves the length as it was.
	if (Len > _Pos)
		pData->MoveElementRange(pOld + _Pos * ElemSize, pTarget + (_Pos + _n) * ElemSize, Len - _Pos, true);

	// Working in place, a source element that lay in the moved range has moved up
	// by _n with it: read it from its new slot (inserting an element of the vector
	// itself must insert its value, not whatever took its old slot).
	const umint MovedBegin = umint(pOld) + umint(_Pos * ElemSize);
	const umint MovedEnd = umint(pOld) + umint(Len * ElemSize);
	const umint SourceBegin = umint(pSource);
	const umint SourceEnd = SourceBegin + umint(_n * ElemSize);
	if (SourceEnd <= MovedBegin || SourceBegin >= MovedEnd)
		pData->CopyElementRange(pSource, pTarget + _Pos * ElemSize, _n, false);
	else
		for (int i = 0; i < _n; i++)
		{
			const uint8* pSrc = pSource + i * ElemSize;
			if (umint(pSrc) >= MovedBegin && umint(pSrc) < MovedEnd)
				pSrc += _n * ElemSize;
			pData->CopyElement(pSrc, pTarget + (_Pos + i) * ElemSize);
		}

	pData->m_Len = Len + _n;
}

void CListVectorCore::InsertxBlank(int _Pos, int _n)
{
	Core_Need();
	CListVectorData* pData = m_pListData;
	const int Len = pData->m_Len;
	if (_Pos < 0 || _Pos > Len)
		ThrowError("InsertxBlank", TFStr<128>("Invalid position: %d/%d", _Pos, Len).Str());
	if (_n < 0)
		ThrowError("InsertxBlank", TFStr<128>("Invalid count: %d", _n).Str());
	if (_n == 0)
		return;

	const mint ElemSize = pData->m_ElementSize;
	uint8* pOld = (uint8*)pData->m_pList;
	uint8* pTarget = pOld;
	int NewAlloc = pData->m_AllocLen;
	const int64 Need = int64(Len) + _n;

	if (Need > pData->m_AllocLen)
	{
		const int Grow = pData->m_Grow;
		int64 NewAlloc64 = Need;
		if (Len == 0 && _n < Grow && NewAlloc64 + Grow <= g_MaxElements)
			NewAlloc64 += Grow;
		pTarget = nullptr;
		if (NewAlloc64 <= g_MaxElements)
			pTarget = (uint8*)pData->AllocObjects(int(NewAlloc64));
		if (!pTarget)
			ThrowMemError(TFStr<128>("InsertxBlank (Ins %d, Resize %d -> %d, Grow %d)", _n, Len,
				int(NewAlloc64 > g_MaxElements ? g_MaxElements : NewAlloc64), Grow).Str());
		NewAlloc = int(NewAlloc64);
	}
	else if (!pOld)
		ThrowError("InsertxBlank", "Internal error.");

	try
	{
		// Into a new buffer the elements move (the old one is freed next); in place
		// they are copied, so the opened slots keep their old values.
		if (pTarget != pOld)
		{
			if (_Pos > 0)
				pData->MoveElementRange(pOld, pTarget, _Pos, false);
			if (Len > _Pos)
				pData->MoveElementRange(pOld + _Pos * ElemSize, pTarget + (_Pos + _n) * ElemSize, Len - _Pos, false);
		}
		else if (Len > _Pos)
			pData->CopyElementRange(pOld + _Pos * ElemSize, pTarget + (_Pos + _n) * ElemSize, Len - _Pos, true);
	}
	catch (...)
	{
		if (pTarget != pOld)
			pData->FreeScalar(pTarget, NewAlloc);
		throw;
	}

	pData->m_Len = Len + _n;
	if (pTarget != pOld)
	{
		pData->FreeScalar(pOld, pData->m_AllocLen);
		pData->m_pList = pTarget;
		pData->m_AllocLen = NewAlloc;
	}
}

// ---------------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------------
void CListVectorCore::Delx(int _Pos, int _n, bool _bKeepRecord)
{
	MRTC_ProfileScope Scope("CListVectorCore::Delx");
	if (_n == 0)
		return;
	CListVectorData* pData = m_pListData;
	const int Len = pData ? pData->m_Len : 0;
	if (!pData || _Pos < 0 || _n < 0 || int64(_Pos) + _n > Len)
		ThrowError("Delx", TFStr<128>("Invalid position: %d/%d", _Pos, Len).Str());

	if (_n == Len)
	{
		if (_bKeepRecord)
		{
			pData->FreeScalar(pData->m_pList, pData->m_AllocLen);
			pData->m_pList = nullptr;
			pData->m_AllocLen = 0;
			pData->m_Len = 0;
		}
		else
			Clear();
		return;
	}

	const mint ElemSize = pData->m_ElementSize;
	uint8* pOld = (uint8*)pData->m_pList;
	uint8* pTarget = pOld;
	const int NewLen = Len - _n;
	// The spare slots before the deletion less the deleted count, against the step.
	if (int64(pData->m_AllocLen) - Len - _n > pData->m_Grow)
	{
		pTarget = (uint8*)pData->AllocObjects(NewLen);
		if (!pTarget)
			ThrowMemError(TFStr<128>("Delx (Del %d, Resize %d -> %d, Grow %d)", _n, Len, NewLen, pData->m_Grow).Str());
	}

	try
	{
		// Elements _Pos + _n ... Len - 1 go down by _n, ascending: moved into a new
		// buffer, copied in place (the slots past the new length keep their values).
		if (pTarget != pOld)
		{
			if (_Pos > 0)
				pData->MoveElementRange(pOld, pTarget, _Pos, false);
			if (Len > _Pos + _n)
				pData->MoveElementRange(pOld + (_Pos + _n) * ElemSize, pTarget + _Pos * ElemSize, Len - _Pos - _n, false);
		}
		else if (Len > _Pos + _n)
			pData->CopyElementRange(pOld + (_Pos + _n) * ElemSize, pTarget + _Pos * ElemSize, Len - _Pos - _n, false);
	}
	catch (...)
	{
		if (pTarget != pOld)
			pData->FreeScalar(pTarget, NewLen);
		throw;
	}

	pData->m_Len = NewLen;
	if (pTarget != pOld)
	{
		pData->FreeScalar(pOld, pData->m_AllocLen);
		pData->m_pList = pTarget;
		pData->m_AllocLen = NewLen;
	}
}

// ---------------------------------------------------------------------------------
// Length and allocation
// ---------------------------------------------------------------------------------
void CListVectorCore::Core_SetLen(int _n)
{
	MRTC_ProfileScope Scope("CListVectorCore::Core_SetLen");
	Core_Need();
	CListVectorData* pData = m_pListData;
	const int Len = pData->m_Len;
	if (_n == Len && _n == pData->m_AllocLen)
		return;

	if (_n != Len)
	{
		// With the grow step at 0 the allocation follows the length exactly.
		const int SavedGrow = pData->m_Grow;
		pData->m_Grow = 0;
		try
		{
			if (_n > Len)
				InsertxBlank(Len, _n - Len);
			else
				Delx(_n, Len - _n, true);
		}
		catch (...)
		{
			pData->m_Grow = SavedGrow;
			throw;
		}
		pData->m_Grow = SavedGrow;
		return;
	}

	// Same length, different allocation: fit the buffer to the length. An empty
	// vector keeps its spare buffer.
	if (_n == 0)
		return;
	uint8* pNew = (uint8*)pData->AllocObjects(_n);
	if (!pNew)
		ThrowMemError(TFStr<128>("SetLen (Resize %d -> %d, Grow %d)", Len, _n, pData->m_Grow).Str());
	try
	{
		pData->MoveElementRange(pData->m_pList, pNew, _n, false);
	}
	catch (...)
	{
		pData->FreeScalar(pNew, _n);
		throw;
	}
	pData->FreeScalar(pData->m_pList, pData->m_AllocLen);
	pData->m_pList = pNew;
	pData->m_AllocLen = _n;
}

void CListVectorCore::Core_QuickSetLen(int _n)
{
	if (_n < 0)
		ThrowError("QuickSetLen", TFStr<128>("Invalid length %d", _n).Str());
	Core_Need();
	if (_n > m_pListData->m_AllocLen)
		Core_SetLen(_n);
	else
		m_pListData->m_Len = _n;
}

void CListVectorCore::OptimizeMemory()
{
	if (m_pListData)
		Core_SetLen(m_pListData->m_Len);
}

void CListVectorCore::Clear()
{
	CListVectorData* pData = m_pListData;
	if (!pData)
		return;
	pData->FreeScalar(pData->m_pList, pData->m_AllocLen);
	pData->m_pList = nullptr;
	pData->m_AllocLen = 0;
	pData->m_Len = 0;
	if (pData->m_nShareCount <= 1)
	{
		pData->Delete();
		m_pListData = nullptr;
	}
}

void CListVectorCore::Core_SetGrow(int _n)
{
	Core_Need();
	m_pListData->m_Grow = _n;
}

// ---------------------------------------------------------------------------------
// Range errors
// ---------------------------------------------------------------------------------
void CListVectorCore::RangeCheckError(int _Index) const
{
	const CListVectorData* pData = m_pListData;
	if (m_GlobalFlags & 4)
	{
		if (pData)
			LogToSystemLog(TFStr<512>("(CListVectorCore::RangeCheckError) Range check error, invoking breakpoint "
									  "interrupt now. (Index %d, Len %d, Alloc %d, pList %.8lx, Class %s, ElemSize %d",
				_Index, pData->m_Len, pData->m_AllocLen, uint64(umint(pData->m_pList)), pData->ElementTypeName(),
				pData->m_ElementSize)
							   .Str());
		else
			LogToSystemLog(TFStr<512>("(CListVectorCore::RangeCheckError) Range check error on NULL array, invoking "
									  "breakpoint interrupt now. (Index %d)",
				_Index)
							   .Str());
		// Breaks only when a debugger is attached; then reports and goes on to throw.
		MRTC_AssertBreakReport("RangeCheckError");
	}

	if (!pData)
		ThrowError("operator[]", TFStr<128>("Index NULL array. (%d)", _Index).Str());

	LogToSystemLog(TFStr<512>("(CListVectorCore::RangeCheckError) Range check error, throwing exception now. "
							  "(Index %d, Len %d, Alloc %d, pList %.8lx, Class %s, ElemSize %d",
		_Index, pData->m_Len, pData->m_AllocLen, uint64(umint(pData->m_pList)), pData->ElementTypeName(),
		pData->m_ElementSize)
					   .Str());
	ThrowError("operator[]", TFStr<128>("Index out of range. (%d, %d)", _Index, pData->m_Len).Str());
}

// ---------------------------------------------------------------------------------
// CAlignedByteArray
// ---------------------------------------------------------------------------------
CAlignedByteArray::CAlignedByteArray(int _Size, int _Alignment)
{
	Init();
	void* pBlock = nullptr;
	if (_Size >= 0 && _Alignment > 0)
		pBlock = MRTC_GetMemoryManager()->AllocAlign(umint(_Size), umint(_Alignment));
	if (!pBlock)
		ThrowError_static("CAlignedByteArray", "Out of mem!");
	m_pListData->m_pList = pBlock;
	m_pListData->m_Len = _Size;
	m_pListData->m_AllocLen = _Size;
	m_pListData->m_Grow = 0;
}
