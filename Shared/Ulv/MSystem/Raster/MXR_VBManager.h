// The renderer's per-frame batch records and the store that sorts and draws them.
//
// CXR_VertexBuffer is the record of one batch: the render context's CRC_VertexBuffer
// (it derives from it, so a record is handed to a render context as one), plus the
// state the manager sorts and batches by: a priority, an attribute block, six matrices,
// a skinning palette, a pre-render callback and a chain of further records drawn with
// the same state. Records are plain data, never own what they point to, and may be
// copied whole.
//
// CXR_VBManager ("CXR_VBManager", created by class name) is one bump heap per frame
// from which every renderer takes records, attribute blocks, matrices, light records
// and vertex arrays, and the list of records to draw. After the view the list is
// sorted by priority and attribute block and drawn, with attribute and matrix changes
// only where consecutive records differ. Nothing is freed piece by piece: Begin empties
// the heap and the list, and everything taken stays valid until then. A null answer
// of any allocation means the heap is exhausted for this frame; the caller drops that
// piece of drawing.
//
// Heap layout: the heap starts 16-byte aligned and every allocation is rounded up to
// a multiple of 8 bytes, so records, blocks and arrays that hold pointers are aligned.
//
// These classes live beside the render core because the 2-D drawing, text and the
// performance graph of the system layer draw through the manager as well as the
// engine's models. Main thread only; nothing is locked.
#ifndef MXR_VBMANAGER_H
#define MXR_VBMANAGER_H

#include "Raster/MRC_VertexBuffer.h"
#include "MDA_Vector.h"
#include "MRTC_Str.h"

#include <type_traits>
#include <vector>

class CRenderContext;
class CRC_Attributes;
class CRC_Light;
class CXR_VBManager;
class CXR_VertexBuffer;

// CXR_VertexBuffer::m_Flags.
enum
{
	// The primitives reference only some of the vertices: the draw passes "not all
	// used", and BuildVertexUsage builds the list of those referenced.
	CXR_VBFLAGS_PARTIALVERTEXUSE = 0x1,
};

// Called before the first record of a priority group is drawn.
typedef void (*PFN_VERTEXBUFFER_PRERENDER)(CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB,
	void* _pContext);

enum
{
	CXR_VB_MATRICES = 6, // one per render-context matrix mode
};

class CXR_VertexBuffer : public CRC_VertexBuffer
{
public:
	uint16 m_VBID;          // 0 = none; else a VB ID whose stored geometry is drawn
	uint16 m_nVertexUsage;  // length of m_piVertexUsage
	fp32 m_Priority;        // lower draws first
	fp32 m_SortDepth;       // depth of a translucent record for back ends that order by it; the manager orders by priority
	uint16 m_Flags;         // CXR_VBFLAGS_*
	uint16 m_nMatrixPalette;
	uint16* m_piVertexUsage; // distinct referenced indices in order of first use; null until built
	CRC_Attributes* m_pAttrib; // required by the manager; not owned
	// Per matrix mode 0-5: null = identity. Mode 0 is the model transform, 2-5 the
	// texture matrices of units 0-3; mode 1 takes part in the manager's change test only.
	const CMat4Dfp32* m_pTransform[CXR_VB_MATRICES];
	const CMat4Dfp32* m_pMatrixPalette; // m_nMatrixPalette entries
	PFN_VERTEXBUFFER_PRERENDER m_pfnPreRender;
	void* m_pPreRenderContext;
	CXR_VertexBuffer* m_pNextVB; // further records drawn with this one's state

	CXR_VertexBuffer() { Clear(); }

	// Every field zero or null, then the colour 0xFFFFFFFF and primitive type 1.
	void Clear();

	// Set the primitive list (indices not copied) and drop a built vertex-usage list,
	// which a new list invalidates. Triangles: 3 x count indices; a primitive stream:
	// count in words; wires: count in indices (2 per line). The count is stored in 16
	// bits: a larger one raises a CCException, never wraps.
	void Render_IndexedTriangles(uint16* _piPrim, int _nTriangles)
	{
		SetPrimitives(_piPrim, _nTriangles, CRC_PRIMTYPE_TRIANGLELIST);
	}
	void Render_IndexedPrimitives(uint16* _piPrim, int _nWords) { SetPrimitives(_piPrim, _nWords, CRC_PRIMTYPE_PRIMSTREAM); }
	void Render_IndexedWires(uint16* _piPrim, int _nIndices) { SetPrimitives(_piPrim, _nIndices, CRC_PRIMTYPE_WIRELIST); }

	// Has attributes, and either geometry (vertices or a VB ID) with a non-empty
	// primitive list, or a VB ID with type -3.
	bool IsValid() const;
	// Records in the chain from this one, this one included.
	int GetChainLen() const;

	// Attrib_Set with the record's block (which must be set).
	void SetAttrib(CRenderContext* _pRC) const;
	// The model transform (mode 0) and the texture matrices of units 0-3 (modes 2-5),
	// identity for null, back to mode 0, then the palette.
	void SetMatrix(CRenderContext* _pRC) const;
	// Draws this record and every record chained behind it with the current state;
	// returns the number of records walked. A bad primitive type writes
	// "CXR_VertexBuffer::Render) Invalid primitive type: %d" and the chain goes on.
	int RenderGeometry(CRenderContext* _pRC);
	// SetAttrib, SetMatrix, RenderGeometry.
	int Render(CRenderContext* _pRC);

	// With CXR_VBFLAGS_PARTIALVERTEXUSE set and no list yet, writes the distinct
	// vertex indices the primitives use (in order of first use) into the manager's
	// heap. Indices at or beyond the vertex count are skipped. False only when the heap
	// has less than 2 x vertex count bytes free. A stream entry outside types 1-6
	// throws CCException "Unsupported primitive: %d"; a damaged stream throws
	// "Invalid primitive stream." (the stream is checked before it is read).
	bool BuildVertexUsage(CXR_VBManager* _pVBM);

private:
	void SetPrimitives(uint16* _piPrim, int _nPrim, int _Type);
};

typedef CXR_VertexBuffer* CXR_VBPtr;

static_assert(std::is_trivially_copyable_v<CXR_VertexBuffer> && std::is_trivially_destructible_v<CXR_VertexBuffer>,
	"records are plain data, copied whole and never destroyed");

// Flags of CXR_VBManager::Alloc_VB_2 and Alloc_VBChain: the arrays a record gets.
enum
{
	CXR_VB_ATTRIB = 0x1,
	CXR_VB_VERTICES = 0x2,
	CXR_VB_TVERTICES0 = 0x4, // units 0-3: 0x4, 0x8, 0x10, 0x20
	CXR_VB_TVERTICES1 = 0x8,
	CXR_VB_TVERTICES2 = 0x10,
	CXR_VB_TVERTICES3 = 0x20,
	CXR_VB_COLORS = 0x40,
	CXR_VB_SPECULAR = 0x100,
	CXR_VB_FOG = 0x200,
};

// Flags of CXR_VBManager::Render.
enum
{
	CXR_VBMRENDER_STATS = 0x1,     // a console line of times and counts
	CXR_VBMRENDER_NOATTRIB = 0x2,  // draw without changing attributes
	CXR_VBMRENDER_HEAPSTATS = 0x4, // a console line of the heap and allocation counts
};

class CXR_VBManager : public CReferenceCount
{
	MRTC_DECLARE;

public:
	// The allocation counters, cleared by Begin.
	enum
	{
		COUNT_VB,
		COUNT_ATTRIB,
		COUNT_LIGHT,
		COUNT_M4,
		COUNT_V4,
		COUNT_V3,
		COUNT_V2,
		COUNT_INT16,
		COUNT_INT32,
		COUNT_FP4,
		COUNT_PIXEL32,
		COUNT_OPEN, // bytes closed through Alloc_Close
		COUNT_MAX,
	};

protected:
	TList_Vector<uint8> m_lHeap; // heap bytes + 15, so the used part starts 16-aligned
	uint8* m_pHeap;              // aligned start
	int32 m_HeapSize;
	int32 m_AllocPos;            // bytes handed out since Begin, a multiple of 8
	TList_SortableVector<CXR_VBPtr, uint16> m_lpVB;
	TList_Vector<uint8> m_lVertexUsageBits;
	uint8 m_bOutOfMemory;
	int32 m_nBuffersRendered;
	int64 m_SortTime;            // cycles of the last Sort_Timed
	CRenderContext* m_pRC;
	int32 m_lCount[COUNT_MAX];

	// Scratch of Sort, kept across frames.
	struct CSortEntry
	{
		uint32 m_Key;
		CXR_VertexBuffer* m_pVB;
	};
	std::vector<CSortEntry> m_lSortScratch;

	// The bump of Alloc, without the virtual call: null for 0 bytes, and null with the
	// out-of-memory flag for a negative size or more than the free bytes.
	void* AllocBytes(int _Size)
	{
		if (_Size == 0)
			return nullptr;
		const int Avail = m_HeapSize - m_AllocPos;
		if (uint32(_Size) > uint32(Avail))
		{
			m_bOutOfMemory = 1;
			return nullptr;
		}
		void* p = m_pHeap + m_AllocPos;
		const int Size = (_Size + 7) & ~7;
		m_AllocPos += (Size < Avail) ? Size : Avail; // within a heap whose size is not a multiple of 8
		return p;
	}

	// _n elements of T through Alloc_VertexData or Alloc, counted in _iCounter.
	template <class T>
	T* AllocCounted(int _n, int _iCounter, bool _bVertexData);

public:
	// Multi-layer surface renders that drew through this manager (the surface renderer
	// adds one each); cleared by Begin, printed as "RS".
	int32 m_nSurfaceRenders;

	CXR_VBManager();
	~CXR_VBManager();

	// The heap (_HeapBytes, at least 0) and the VB list's grow step; the usage bit
	// array becomes 2048 clear bytes. Everything taken before is invalid.
	virtual void Create(int _HeapBytes, int _VBGrow);
	// The shared usage bit array with room for at least _nBits bits; all bits are
	// clear whenever it is handed out, and the user leaves it clear.
	virtual uint8* GetVertexUsageBits(int _nBits);
	virtual int GetHeapSize() const;
	virtual int GetAvail() const;
	// An open allocation: the heap at the current position, nothing reserved; null
	// when the heap is full. Alloc_Close reserves what was written.
	virtual void* Alloc_Open();
	// Reserves _Size bytes at the open pointer (rounded up to 8); returns the rounded
	// size. More than GetAvail throws "Illegal open allocation. (Size: %d, Avail %d)".
	virtual int Alloc_Close(int _Size);
	virtual bool OutOfMemory() const;
	// _Size bytes (rounded up to 8), or null: null for 0 (the out-of-memory flag left
	// alone) and when the rest of the heap is too small (the flag set until Begin).
	virtual void* Alloc(int _Size);
	// Always null.
	virtual void* Alloc_Reserved(int _Size);
	// As Alloc; the entry of the per-vertex arrays.
	virtual void* Alloc_VertexData(int _Size);
	// A cleared record with the arrays _Flags (CXR_VB_*) ask for, for _nV vertices. A
	// record counts its vertices in 16 bits: more than 65535 raises a CCException.
	virtual CXR_VertexBuffer* Alloc_VB_2(int _Flags, int _nV);
	// A cleared record.
	virtual CXR_VertexBuffer* Alloc_VB();
	// _nVB >= 1 cleared records linked through m_pNextVB. _Flags CXR_VB_ATTRIB alone:
	// one block of the records and one default attribute block that only the first
	// record holds. Geometry flags (0x2-0x40) throw "Cannot allocate geometry.".
	virtual CXR_VertexBuffer* Alloc_VBChain(int _Flags, int _nVB);
	// One attribute block (constructed, every field zero).
	virtual CRC_Attributes* Alloc_Attrib();
	virtual CRC_Light* Alloc_Lights(int _nLights);
	// A copy of _Matrix, or an uninitialised matrix.
	virtual CMat4Dfp32* Alloc_M4(const CMat4Dfp32& _Matrix);
	virtual CMat4Dfp32* Alloc_M4();
	virtual CMat4Dfp32* Alloc_M4_2(const CMat4Dfp32& _Matrix);
	virtual CMat4Dfp32* Alloc_M4_2();
	virtual CVec4Dfp32* Alloc_V4(int _n);
	virtual CVec3Dfp32* Alloc_V3(int _n);
	virtual CVec2Dfp32* Alloc_V2(int _n);
	virtual uint16* Alloc_Int16(int _n);
	virtual uint32* Alloc_Int32(int _n);
	virtual fp32* Alloc_fp4(int _n);
	virtual CPixel32* Alloc_CPixel32(int _n);
	// Adds a copy of _VB taken from the heap; nothing when the heap is full.
	virtual void AddVB_2(const CXR_VertexBuffer& _VB);
	// Lists the record for drawing; it must stay valid until Render. A null record is
	// reported through the assertion report, an invalid one ("Invalid vertex-buffer."
	// on the console) is not listed.
	virtual void AddVB(CXR_VertexBuffer* _pVB);
	// Empties the heap and the list, clears the flag and the counters, keeps _pRC.
	virtual void Begin(CRenderContext* _pRC);
	// Sort, timed.
	virtual void Sort_Timed();
	// Draws the listed records but the last _nLeftOut. Flags CXR_VBMRENDER_*.
	virtual void Render(CRenderContext* _pRC, int _Flags, int _nLeftOut = 0);
	// Sort_Timed, Render, Begin.
	virtual void Flush(CRenderContext* _pRC, int _Flags, int _nLeftOut = 0);
	// The allocation statistics line, also stored in _Str.
	virtual CStr GetAllocStats(CStr& _Str) const;
	virtual void IncBufferSkip(int _Value);
	virtual void DecBufferSkip(int _Value);

	// Sorts the list: ascending priority (a NaN after every number), then by attribute
	// block (CRC_Attributes::Compare). Equal blocks are made one: the later record
	// takes the earlier one's pointer, so drawing tells them apart by pointer.
	void Sort();

	// The listed records, in list order.
	int GetVBCount() const { return m_lpVB.Len(); }
	CXR_VertexBuffer* GetVB(int _i) { return m_lpVB[_i]; }
	// The list itself (GetVBCount entries; null when empty), valid until the next AddVB.
	CXR_VBPtr* GetVBList() { return m_lpVB.GetBasePtr(); }
	int GetAllocPos() const { return m_AllocPos; }
	int GetBuffersRendered() const { return m_nBuffersRendered; }
	int GetCount(int _iCounter) const { return m_lCount[_iCounter]; }
	CRenderContext* GetRenderContext() const { return m_pRC; }

	// The sort key of a priority: ascending keys follow ascending priorities, -0 and
	// +0 share one key and every NaN gets the highest.
	static uint32 PriorityKey(fp32 _Priority);
};

typedef TPtr<CXR_VBManager> spCXR_VBManager;

#endif
