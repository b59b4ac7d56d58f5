// CXR_VBManager: the frame heap, the record list, the sort and the draw loop.
#include "Raster/MXR_VBManager.h"
#include "Raster/MRenderContext.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_Light.h"
#include "Misc/MConsole_Write.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "MRTC_ScopeExit.h"
#include "MRTC_System.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace
{
enum
{
	HEAP_ALIGN = 16,
	ALLOC_ROUND = 8,
	USAGEBITS_INITIAL = 2048,
};

inline int RoundAlloc(int _Size)
{
	return (_Size + (ALLOC_ROUND - 1)) & ~(ALLOC_ROUND - 1);
}

// Element sizes of the counters, in counter order (the open bytes count as bytes).
const int g_lCountSize[CXR_VBManager::COUNT_MAX] = {
	int(sizeof(CXR_VertexBuffer)), int(sizeof(CRC_Attributes)), int(sizeof(CRC_Light)),
	16 * 4, 4 * 4, 3 * 4, 2 * 4, 2, 4, 4, 4, 1,
};
} // namespace

CXR_VBManager::CXR_VBManager()
	: m_pHeap(nullptr), m_HeapSize(0), m_AllocPos(0), m_bOutOfMemory(0), m_nBuffersRendered(0), m_SortTime(0),
	  m_pRC(nullptr), m_nSurfaceRenders(0)
{
	memset(m_lCount, 0, sizeof(m_lCount));
}

CXR_VBManager::~CXR_VBManager() {}

void CXR_VBManager::Create(int _HeapBytes, int _VBGrow)
{
	if (_HeapBytes < 0)
		_HeapBytes = 0;
	m_lHeap.SetLen(_HeapBytes + HEAP_ALIGN - 1);
	uint8* pBase = m_lHeap.GetBasePtr();
	m_pHeap = pBase ? pBase + ((HEAP_ALIGN - (umint(pBase) & (HEAP_ALIGN - 1))) & (HEAP_ALIGN - 1)) : nullptr;
	m_HeapSize = _HeapBytes;
	m_AllocPos = 0;
	if (_VBGrow > 0)
		m_lpVB.SetGrow(_VBGrow);
	m_lpVB.QuickSetLen(0);
	m_lVertexUsageBits.SetLen(USAGEBITS_INITIAL);
	memset(m_lVertexUsageBits.GetBasePtr(), 0, USAGEBITS_INITIAL);
}

uint8* CXR_VBManager::GetVertexUsageBits(int _nBits)
{
	if (m_lVertexUsageBits.Len() * 8 < _nBits)
	{
		// Twice the request, so a growing frame does not resize at every record.
		const int nBytes = int((int64(_nBits) * 2 + 7) / 8);
		m_lVertexUsageBits.SetLen(nBytes);
		memset(m_lVertexUsageBits.GetBasePtr(), 0, size_t(nBytes));
	}
	return m_lVertexUsageBits.GetBasePtr();
}

int CXR_VBManager::GetHeapSize() const
{
	return m_HeapSize;
}

int CXR_VBManager::GetAvail() const
{
	return m_HeapSize - m_AllocPos;
}

void* CXR_VBManager::Alloc_Open()
{
	if (m_AllocPos >= m_HeapSize)
		return nullptr;
	return m_pHeap + m_AllocPos;
}

int CXR_VBManager::Alloc_Close(int _Size)
{
	const int Avail = GetAvail();
	if (_Size < 0 || _Size > Avail)
		ThrowError("Alloc_Close", CStr("Illegal open allocation. (Size: %d, Avail %d)", _Size, Avail).Str());
	// The rounding may pass the heap end by less than 8 bytes only when the heap size
	// itself is not a multiple of 8; the position is kept within the heap.
	int Size = RoundAlloc(_Size);
	if (Size > Avail)
		Size = Avail;
	m_AllocPos += Size;
	m_lCount[COUNT_OPEN] += Size;
	return Size;
}

bool CXR_VBManager::OutOfMemory() const
{
	return m_bOutOfMemory != 0;
}

void* CXR_VBManager::Alloc(int _Size)
{
	return AllocBytes(_Size);
}

void* CXR_VBManager::Alloc_Reserved(int)
{
	return nullptr;
}

void* CXR_VBManager::Alloc_VertexData(int _Size)
{
	return Alloc(_Size);
}

CXR_VertexBuffer* CXR_VBManager::Alloc_VB()
{
	// A record is plain data (trivially copied and destroyed): clearing the heap bytes
	// makes it, without the constructor's second clearing.
	CXR_VertexBuffer* pVB = static_cast<CXR_VertexBuffer*>(AllocBytes(int(sizeof(CXR_VertexBuffer))));
	if (!pVB)
		return nullptr;
	m_lCount[COUNT_VB]++;
	pVB->Clear();
	return pVB;
}

void CXR_VertexBuffer::SetPrimitives(uint16* _piPrim, int _nPrim, int _Type)
{
	if (_nPrim < 0 || _nPrim > 0xffff)
		ThrowError_static("CXR_VertexBuffer::SetPrimitives",
			CStr("%d primitives do not fit a vertex-buffer record (at most 65535).", _nPrim).Str());
	m_piPrim = _piPrim;
	m_nPrim = uint16(_nPrim);
	m_PrimType = int16(_Type);
	m_piVertexUsage = nullptr;
	m_nVertexUsage = 0;
}

CXR_VertexBuffer* CXR_VBManager::Alloc_VB_2(int _Flags, int _nV)
{
	if (_nV > 0xffff)
		ThrowError_static("Alloc_VB_2", CStr("%d vertices do not fit a vertex-buffer record (at most 65535).", _nV).Str());
	CXR_VertexBuffer* pVB = Alloc_VB();
	if (!pVB)
		return nullptr;
	if (_Flags & CXR_VB_ATTRIB)
	{
		if (!(pVB->m_pAttrib = Alloc_Attrib()))
			return nullptr;
		pVB->m_pAttrib->SetDefault();
	}
	// Without vertices there are no arrays to take (Alloc of 0 bytes answers null,
	// which is not a full heap): the chain form asks for records of 0 vertices.
	if (_nV <= 0)
		return pVB;
	if (_Flags & CXR_VB_VERTICES)
	{
		if (!(pVB->m_pV = Alloc_V3(_nV)))
			return nullptr;
		pVB->m_nV = uint16(_nV);
	}
	if ((_Flags & CXR_VB_COLORS) && !(pVB->m_pCol = Alloc_CPixel32(_nV)))
		return nullptr;
	if ((_Flags & CXR_VB_SPECULAR) && !(pVB->m_pSpec = Alloc_CPixel32(_nV)))
		return nullptr;
	if ((_Flags & CXR_VB_FOG) && !(pVB->m_pFog = Alloc_fp4(_nV)))
		return nullptr;
	for (int iTxt = 0; iTxt < 4; iTxt++)
		if (_Flags & (CXR_VB_TVERTICES0 << iTxt))
		{
			CVec2Dfp32* pTV = Alloc_V2(_nV);
			if (!pTV)
				return nullptr;
			pVB->m_pTV[iTxt] = &pTV->k[0];
			pVB->m_nTVComp[iTxt] = 2;
		}
	return pVB;
}

CXR_VertexBuffer* CXR_VBManager::Alloc_VBChain(int _Flags, int _nVB)
{
	if (_nVB < 1)
		return nullptr;
	if (_Flags == CXR_VB_ATTRIB)
	{
		const int64 Size = int64(RoundAlloc(int(sizeof(CXR_VertexBuffer)))) * _nVB + RoundAlloc(int(sizeof(CRC_Attributes)));
		if (Size > int64(GetAvail()))
		{
			m_bOutOfMemory = 1;
			return nullptr;
		}
		uint8* p = m_pHeap + m_AllocPos;
		m_AllocPos += int(Size);
		CXR_VertexBuffer* pFirst = new (p) CXR_VertexBuffer;
		p += RoundAlloc(int(sizeof(CXR_VertexBuffer)));
		CRC_Attributes* pAttrib = new (p) CRC_Attributes;
		pAttrib->SetDefault();
		pFirst->m_pAttrib = pAttrib;
		p += RoundAlloc(int(sizeof(CRC_Attributes)));
		CXR_VertexBuffer* pPrev = pFirst;
		for (int i = 1; i < _nVB; i++, p += RoundAlloc(int(sizeof(CXR_VertexBuffer))))
		{
			CXR_VertexBuffer* pVB = new (p) CXR_VertexBuffer;
			pPrev->m_pNextVB = pVB;
			pPrev = pVB;
		}
		return pFirst;
	}
	if (_Flags & (CXR_VB_VERTICES | CXR_VB_TVERTICES0 | CXR_VB_TVERTICES1 | CXR_VB_TVERTICES2 | CXR_VB_TVERTICES3 | CXR_VB_COLORS))
		ThrowError("Alloc_VBChain", "Cannot allocate geometry.");

	CXR_VertexBuffer* pFirst = Alloc_VB_2(_Flags, 0);
	if (!pFirst)
		return nullptr;
	CXR_VertexBuffer* pPrev = pFirst;
	for (int i = 1; i < _nVB; i++)
	{
		CXR_VertexBuffer* pVB = Alloc_VB_2(_Flags & ~CXR_VB_ATTRIB, 0);
		if (!pVB)
			return nullptr;
		pPrev->m_pNextVB = pVB;
		pPrev = pVB;
	}
	return pFirst;
}

CRC_Attributes* CXR_VBManager::Alloc_Attrib()
{
	void* p = Alloc(int(sizeof(CRC_Attributes)));
	if (!p)
		return nullptr;
	m_lCount[COUNT_ATTRIB]++;
	// The block has a virtual table, so it is constructed (every field zero).
	return new (p) CRC_Attributes;
}

CMat4Dfp32* CXR_VBManager::Alloc_M4(const CMat4Dfp32& _Matrix)
{
	CMat4Dfp32* pM = Alloc_M4();
	if (pM)
		*pM = _Matrix;
	return pM;
}

CMat4Dfp32* CXR_VBManager::Alloc_M4()
{
	void* p = Alloc(int(sizeof(CMat4Dfp32)));
	if (!p)
		return nullptr;
	m_lCount[COUNT_M4]++;
	return static_cast<CMat4Dfp32*>(p);
}

CMat4Dfp32* CXR_VBManager::Alloc_M4_2(const CMat4Dfp32& _Matrix)
{
	return Alloc_M4(_Matrix);
}

CMat4Dfp32* CXR_VBManager::Alloc_M4_2()
{
	return Alloc_M4();
}

template <class T>
T* CXR_VBManager::AllocCounted(int _n, int _iCounter, bool _bVertexData)
{
	const int64 Bytes = int64(sizeof(T)) * _n;
	if (Bytes > 0x7FFFFFFF)
	{
		m_bOutOfMemory = 1;
		return nullptr;
	}
	void* p = _bVertexData ? Alloc_VertexData(int(Bytes)) : Alloc(int(Bytes));
	if (!p)
		return nullptr;
	m_lCount[_iCounter] += _n;
	return static_cast<T*>(p);
}

CRC_Light* CXR_VBManager::Alloc_Lights(int _nLights) { return AllocCounted<CRC_Light>(_nLights, COUNT_LIGHT, false); }
CVec4Dfp32* CXR_VBManager::Alloc_V4(int _n) { return AllocCounted<CVec4Dfp32>(_n, COUNT_V4, true); }
CVec3Dfp32* CXR_VBManager::Alloc_V3(int _n) { return AllocCounted<CVec3Dfp32>(_n, COUNT_V3, true); }
CVec2Dfp32* CXR_VBManager::Alloc_V2(int _n) { return AllocCounted<CVec2Dfp32>(_n, COUNT_V2, true); }
uint16* CXR_VBManager::Alloc_Int16(int _n) { return AllocCounted<uint16>(_n, COUNT_INT16, false); }
uint32* CXR_VBManager::Alloc_Int32(int _n) { return AllocCounted<uint32>(_n, COUNT_INT32, false); }
fp32* CXR_VBManager::Alloc_fp4(int _n) { return AllocCounted<fp32>(_n, COUNT_FP4, false); }
CPixel32* CXR_VBManager::Alloc_CPixel32(int _n) { return AllocCounted<CPixel32>(_n, COUNT_PIXEL32, true); }

void CXR_VBManager::AddVB_2(const CXR_VertexBuffer& _VB)
{
	CXR_VertexBuffer* pVB = Alloc_VB();
	if (!pVB)
		return;
	*pVB = _VB;
	AddVB(pVB);
}

void CXR_VBManager::AddVB(CXR_VertexBuffer* _pVB)
{
	if (!_pVB)
	{
		MRTC_AssertReport("CXR_VBManager::AddVB, argument '_pVB' is NULL!");
		return;
	}
	if (!_pVB->IsValid())
	{
		ConsoleWrite("Invalid vertex-buffer.");
		return;
	}
	const int Len = m_lpVB.Len();
	if (Len >= int(m_lpVB.ListAllocatedSize() / mint(sizeof(CXR_VBPtr))))
	{
		// Grow by doubling (at least by the grow step): SetLen allocates exactly, and
		// QuickSetLen then moves the length back within the new allocation.
		m_lpVB.SetLen(Len < 512 ? 1024 : 2 * Len);
	}
	m_lpVB.QuickSetLen(Len + 1);
	m_lpVB.GetBasePtr()[Len] = _pVB;
}

void CXR_VBManager::Begin(CRenderContext* _pRC)
{
	m_AllocPos = 0;
	m_lpVB.QuickSetLen(0);
	m_bOutOfMemory = 0;
	m_nBuffersRendered = 0;
	memset(m_lCount, 0, sizeof(m_lCount));
	m_nSurfaceRenders = 0;
	m_pRC = _pRC;
}

// ---------------------------------------------------------------------------------
// Sorting
// ---------------------------------------------------------------------------------
uint32 CXR_VBManager::PriorityKey(fp32 _Priority)
{
	if (std::isnan(_Priority))
		return 0xFFFFFFFF;
	if (_Priority == 0.0f)
		_Priority = 0.0f; // -0 sorts with +0
	uint32 Bits;
	memcpy(&Bits, &_Priority, 4);
	return (Bits & 0x80000000) ? ~Bits : (Bits | 0x80000000);
}

namespace
{
typedef decltype(CXR_VertexBuffer::m_pAttrib) CAttribPtr;

// The order of two listed records of equal priority: by attribute block. Blocks found
// equal are made one: _pA, the record being placed, takes the pointer of _pB, which
// is in place, so a run of equal records ends up with one pointer.
inline bool AttribLess(CXR_VertexBuffer* _pA, CXR_VertexBuffer* _pB)
{
	if (_pA->m_pAttrib == _pB->m_pAttrib)
		return false;
	const int c = _pA->m_pAttrib->Compare(*_pB->m_pAttrib);
	if (c == 0)
	{
		_pA->m_pAttrib = _pB->m_pAttrib;
		return false;
	}
	return c < 0;
}

template <class TEntry>
inline bool EntryLess(const TEntry& _A, const TEntry& _B)
{
	if (_A.m_Key != _B.m_Key)
		return _A.m_Key < _B.m_Key;
	return AttribLess(_A.m_pVB, _B.m_pVB);
}

// -1, 0 or +1 as _A sorts before, with or after _B; equal blocks are made one, _A
// taking _B's pointer.
template <class TEntry>
inline int EntryCompare(const TEntry& _A, const TEntry& _B)
{
	if (_A.m_Key != _B.m_Key)
		return (_A.m_Key < _B.m_Key) ? -1 : 1;
	if (_A.m_pVB->m_pAttrib == _B.m_pVB->m_pAttrib)
		return 0;
	const int c = _A.m_pVB->m_pAttrib->Compare(*_B.m_pVB->m_pAttrib);
	if (c == 0)
		_A.m_pVB->m_pAttrib = _B.m_pVB->m_pAttrib;
	return c;
}

// A stable merge sort of its own: it stays within its arrays whatever the order
// answers, which a library sort does not promise for an order that may be
// inconsistent (attribute blocks with NaN fog values compare equal to everything).
// Runs of 16 are sorted by insertion first.
template <class TEntry>
void MergeSort(TEntry* _pData, TEntry* _pScratch, int _n)
{
	enum
	{
		RUN = 16
	};
	for (int i0 = 0; i0 < _n; i0 += RUN)
	{
		const int i1 = (i0 + RUN < _n) ? i0 + RUN : _n;
		for (int i = i0 + 1; i < i1; i++)
		{
			TEntry E = _pData[i];
			int j = i;
			while (j > i0 && EntryLess(E, _pData[j - 1]))
			{
				_pData[j] = _pData[j - 1];
				j--;
			}
			_pData[j] = E;
		}
	}
	TEntry* pSrc = _pData;
	TEntry* pDst = _pScratch;
	for (int Width = RUN; Width < _n; Width *= 2)
	{
		for (int i0 = 0; i0 < _n; i0 += 2 * Width)
		{
			const int iMid = (i0 + Width < _n) ? i0 + Width : _n;
			const int iEnd = (i0 + 2 * Width < _n) ? i0 + 2 * Width : _n;
			int a = i0, b = iMid, o = i0;
			// Already in order: the run is copied as it stands.
			if (iMid < iEnd && !EntryLess(pSrc[iMid], pSrc[iMid - 1]))
			{
				memcpy(static_cast<void*>(pDst + i0), pSrc + i0, sizeof(TEntry) * size_t(iEnd - i0));
				continue;
			}
			while (a < iMid && b < iEnd)
				pDst[o++] = EntryLess(pSrc[b], pSrc[a]) ? pSrc[b++] : pSrc[a++];
			while (a < iMid)
				pDst[o++] = pSrc[a++];
			while (b < iEnd)
				pDst[o++] = pSrc[b++];
		}
		TEntry* pSwap = pSrc;
		pSrc = pDst;
		pDst = pSwap;
	}
	if (pSrc != _pData)
		memcpy(static_cast<void*>(_pData), pSrc, sizeof(TEntry) * size_t(_n));
}
// Quicksort with three-way partitions, which suits a frame's list: most records share
// a priority and a block with many others, and every record found equal to the pivot
// takes the pivot's block at once and is never compared again. Every loop is bounded
// by indices, so an inconsistent order cannot lead it outside the array; past a depth
// limit the rest goes to the merge sort, so no input makes it quadratic.
template <class TEntry>
void QuickSort3(TEntry* _pData, TEntry* _pScratch, int _n, int _Depth)
{
	while (_n > 16)
	{
		if (_Depth-- <= 0)
		{
			MergeSort(_pData, _pScratch, _n);
			return;
		}
		// Median of the first, middle and last entry as the pivot (a copy).
		TEntry a = _pData[0], b = _pData[_n / 2], c = _pData[_n - 1];
		if (EntryLess(b, a))
			std::swap(a, b);
		if (EntryLess(c, b))
		{
			b = c;
			if (EntryLess(b, a))
				b = a;
		}
		const TEntry Pivot = b;
		int iLess = 0, i = 0, iGreater = _n - 1;
		while (i <= iGreater)
		{
			const int Order = EntryCompare(_pData[i], Pivot);
			if (Order < 0)
				std::swap(_pData[iLess++], _pData[i++]);
			else if (Order > 0)
				std::swap(_pData[i], _pData[iGreater--]);
			else
				i++;
		}
		// [0, iLess) before, [iLess, iGreater] equal, (iGreater, n) after: the smaller
		// side is sorted by recursion, the larger one by the loop.
		const int nLess = iLess;
		const int nGreater = _n - 1 - iGreater;
		if (nLess < nGreater)
		{
			QuickSort3(_pData, _pScratch, nLess, _Depth);
			_pData += iGreater + 1;
			_pScratch += iGreater + 1;
			_n = nGreater;
		}
		else
		{
			QuickSort3(_pData + iGreater + 1, _pScratch + iGreater + 1, nGreater, _Depth);
			_n = nLess;
		}
	}
	MergeSort(_pData, _pScratch, _n);
}
} // namespace

void CXR_VBManager::Sort()
{
	MRTC_ProfileScope Scope("CXR_VBManager::Sort", "XR_VBM");
	const int n = m_lpVB.Len();
	if (n < 2)
		return;
	if (m_lSortScratch.size() < size_t(2 * n))
		m_lSortScratch.resize(size_t(2 * n));
	CSortEntry* pEntries = m_lSortScratch.data();
	CXR_VBPtr* ppVB = m_lpVB.GetBasePtr();
	for (int i = 0; i < n; i++)
	{
		pEntries[i].m_Key = PriorityKey(ppVB[i]->m_Priority);
		pEntries[i].m_pVB = ppVB[i];
	}
	int Depth = 0;
	for (int m = n; m > 1; m >>= 1)
		Depth += 2;
	QuickSort3(pEntries, pEntries + n, n, Depth);
	// Neighbours of one priority whose blocks are equal but were never compared with
	// each other (the sort only knows they fall between the same records) are made one
	// here, so every run of equal state has one pointer.
	ppVB[0] = pEntries[0].m_pVB;
	for (int i = 1; i < n; i++)
	{
		CXR_VertexBuffer* pVB = pEntries[i].m_pVB;
		CXR_VertexBuffer* pPrev = pEntries[i - 1].m_pVB;
		if (pEntries[i].m_Key == pEntries[i - 1].m_Key && pVB->m_pAttrib != pPrev->m_pAttrib &&
			pVB->m_pAttrib->Compare(*pPrev->m_pAttrib) == 0)
			pVB->m_pAttrib = pPrev->m_pAttrib;
		ppVB[i] = pVB;
	}
}

void CXR_VBManager::Sort_Timed()
{
	const int64 t0 = MRTC_SystemInfo::OS_Clock();
	Sort();
	m_SortTime = MRTC_SystemInfo::OS_Clock() - t0;
}

// ---------------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------------
void CXR_VBManager::Render(CRenderContext* _pRC, int _Flags, int _nLeftOut)
{
	MRTC_ProfileScope Scope("CXR_VBManager::Render", "XR_VBM");
	const int64 t0 = MRTC_SystemInfo::OS_Clock();
	_pRC->Geometry_Clear();
	_pRC->Attrib_Push();
	_pRC->Matrix_Push();

	const int nListed = m_lpVB.Len();
	const int nDraw = (_nLeftOut > 0) ? nListed - _nLeftOut : nListed;
	CXR_VBPtr* ppVB = m_lpVB.GetBasePtr();
	m_nBuffersRendered = 0;
	int nDrawn = 0;
	int nStateChanges = 0;
	int nVertices = 0;
	const CXR_VertexBuffer* pPrev = nullptr;
	{
		// The render context's geometry and stacks are given back after the walk, also
		// when a callback or a draw throws, so the next frame finds them as this one did.
		TScopeExit Restore([_pRC] {
			_pRC->Geometry_Clear();
			_pRC->Matrix_Pop();
			_pRC->Attrib_Pop();
		});
		int iGroupEnd = 0;
		for (int i = 0; i < nDraw; i++)
		{
			CXR_VertexBuffer* pVB = ppVB[i];
			if (i == iGroupEnd)
			{
				// A new priority group: its pre-render callbacks run before its first draw.
				const uint32 Key = PriorityKey(pVB->m_Priority);
				iGroupEnd = i + 1;
				while (iGroupEnd < nDraw && PriorityKey(ppVB[iGroupEnd]->m_Priority) == Key)
					iGroupEnd++;
				bool bCallbacks = false;
				for (int j = i; j < iGroupEnd && !bCallbacks; j++)
					bCallbacks = ppVB[j]->m_pfnPreRender != nullptr;
				if (bCallbacks)
				{
					MRTC_ProfileScope PreScope("VBM_PreRender");
					for (int j = i; j < iGroupEnd; j++)
					{
						CXR_VertexBuffer* pCB = m_lpVB.GetBasePtr()[j];
						if (pCB->m_pfnPreRender)
							pCB->m_pfnPreRender(_pRC, this, pCB, pCB->m_pPreRenderContext);
					}
					// A callback may list further records (drawn by a later Render), which
					// may move the list.
					ppVB = m_lpVB.GetBasePtr();
					pVB = ppVB[i];
				}
			}
			if (!pVB->m_nPrim && !pVB->m_VBID)
				continue;

			if (!pPrev)
			{
				nStateChanges++;
				if (!(_Flags & CXR_VBMRENDER_NOATTRIB))
					pVB->SetAttrib(_pRC);
				pVB->SetMatrix(_pRC);
			}
			else
			{
				if (pVB->m_pAttrib != pPrev->m_pAttrib && pVB->m_pAttrib->Compare(*pPrev->m_pAttrib) != 0)
				{
					nStateChanges++;
					if (!(_Flags & CXR_VBMRENDER_NOATTRIB))
						pVB->SetAttrib(_pRC);
				}
				bool bMatrixChange = pVB->m_pMatrixPalette != pPrev->m_pMatrixPalette;
				for (int m = 0; m < CXR_VB_MATRICES && !bMatrixChange; m++)
					bMatrixChange = pVB->m_pTransform[m] != pPrev->m_pTransform[m];
				if (bMatrixChange)
					pVB->SetMatrix(_pRC);
			}
			m_nBuffersRendered += pVB->RenderGeometry(_pRC);
			nVertices += pVB->m_nV;
			nDrawn++;
			pPrev = pVB;
		}
	}
	const int64 RenderTime = MRTC_SystemInfo::OS_Clock() - t0;

	if (m_bOutOfMemory)
		ConsoleWrite(CStr("Vertex buffer out of memory. (Heap %d, VBs %d)", GetHeapSize(), nListed));
	if (_Flags & CXR_VBMRENDER_STATS)
	{
		const fp64 MsPerCycle = 1000.0 / MRTC_GetSystemInfo().m_CyclesPerSecond;
		ConsoleWrite(CStr("VBM: Sort %.2f ms, Render %.2f ms, Drawn %d/%d, Bufs %d, States %d, Verts %d, Heap %d",
			fp64(m_SortTime) * MsPerCycle, fp64(RenderTime) * MsPerCycle, nDrawn, nListed, m_nBuffersRendered,
			nStateChanges, nVertices, m_AllocPos));
	}
	if (_Flags & CXR_VBMRENDER_HEAPSTATS)
	{
		CStr Stats;
		GetAllocStats(Stats);
		ConsoleWrite(CStr("VBs %d,Bufs %d,RS %d,Heap %d/%d,Mem:%s\n", nListed, m_nBuffersRendered, m_nSurfaceRenders,
			m_AllocPos, GetHeapSize(), Stats.Str()));
	}
}

void CXR_VBManager::Flush(CRenderContext* _pRC, int _Flags, int _nLeftOut)
{
	Sort_Timed();
	Render(_pRC, _Flags, _nLeftOut);
	Begin(_pRC);
}

CStr CXR_VBManager::GetAllocStats(CStr& _Str) const
{
	int Acc = 0;
	for (int i = 0; i < COUNT_MAX; i++)
		Acc += m_lCount[i] * g_lCountSize[i];
	const int* c = m_lCount;
	const int* s = g_lCountSize;
	_Str = CStr("Acc %d,VB %d(%d),Attr %d(%d),Light %d(%d),M4 %d(%d),V4 %d(%d),V3 %d(%d),V2 %d(%d),int16 %d(%d),"
				"int32 %d(%d),fp4 %d(%d),P32 %d(%d),Open %d",
		Acc, c[COUNT_VB], c[COUNT_VB] * s[COUNT_VB], c[COUNT_ATTRIB], c[COUNT_ATTRIB] * s[COUNT_ATTRIB], c[COUNT_LIGHT],
		c[COUNT_LIGHT] * s[COUNT_LIGHT], c[COUNT_M4], c[COUNT_M4] * s[COUNT_M4], c[COUNT_V4], c[COUNT_V4] * s[COUNT_V4],
		c[COUNT_V3], c[COUNT_V3] * s[COUNT_V3], c[COUNT_V2], c[COUNT_V2] * s[COUNT_V2], c[COUNT_INT16],
		c[COUNT_INT16] * s[COUNT_INT16], c[COUNT_INT32], c[COUNT_INT32] * s[COUNT_INT32], c[COUNT_FP4],
		c[COUNT_FP4] * s[COUNT_FP4], c[COUNT_PIXEL32], c[COUNT_PIXEL32] * s[COUNT_PIXEL32], c[COUNT_OPEN]);
	return _Str;
}

void CXR_VBManager::IncBufferSkip(int)
{
	ConsoleWriteL("(CXR_VBManager::IncBufferSkip) Obsolete function.");
}

void CXR_VBManager::DecBufferSkip(int)
{
	ConsoleWriteL("(CXR_VBManager::DecBufferSkip) Obsolete function.");
}

MRTC_IMPLEMENT_DYNAMIC(CXR_VBManager, CReferenceCount);
