// The global vertex-buffer ID space "SYSTEM.VBCONTEXT" (CXR_VBContext) and the base of
// every object that owns stored vertex buffers (CXR_VBContainer).
//
// A container holds "local" vertex buffers whose geometry it produces on request. The
// context gives each registered container an index and hands out VB IDs, each naming
// one (container index, local index) pair; render contexts address stored geometry
// only by VB ID and ask the context, which forwards to the container. The context also
// keeps the render contexts that hold device copies, so that a change of a buffer
// reaches all of them (VB_MakeDirty).
//
// VB IDs run from 1 to the capacity - 1; ID 0 is reserved and means "no vertex buffer".
// The system object creates one context at start-up with "XR_MAXVERTEXBUFFERS" IDs and
// registers it; the context must outlive every container. Main thread only.
//
// The context lives beside the render core because the core sizes its per-VB-ID table
// from it, and every container's geometry is described by CRC_VertexBuffer.
#ifndef MXR_VBCONTEXT_H
#define MXR_VBCONTEXT_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_Vector.h"
#include "MDA_ThinArray.h"
#include "MMath.h"

class CRenderContext;
class CRC_VertexBuffer;
class CXR_VBContext;

// ---------------------------------------------------------------------------------
// CXR_VBInfo: the entry of one VB ID, two 16-bit words. Word 0 holds the container
// index in bits 0-11 and the ID flags in bits 12-15; word 1 the local index. Both are
// 0 while the ID is free.
// ---------------------------------------------------------------------------------
enum
{
	CXR_VBIDFLAGS_ALLOCATED = 2, // the flag value of a freshly allocated ID

	CXR_VBCONTEXT_MAXCONTAINERS = 4096, // container indices fit 12 bits
	CXR_VBCONTEXT_CONTAINERSLOTS = 2048, // slots made by Create
};

class CXR_VBInfo
{
public:
	uint16 m_ClassWord;
	uint16 m_iLocal;

	CXR_VBInfo() : m_ClassWord(0), m_iLocal(0) {}
	int GetContainer() const { return m_ClassWord & 0x0fff; }
	int GetFlags() const { return (m_ClassWord >> 12) & 0xf; }
	void SetFlags(int _Flags) { m_ClassWord = uint16((m_ClassWord & 0x0fff) | ((_Flags & 0xf) << 12)); }
};

static_assert(sizeof(CXR_VBInfo) == 4, "CXR_VBInfo is two 16-bit words");

// ---------------------------------------------------------------------------------
// CXR_VBContainer: the mix-in base of an owner of stored vertex buffers. It registers
// with "SYSTEM.VBCONTEXT" when constructed (CCException from "CXR_VBContainer::-"
// when there is none) and unregisters when destroyed.
// ---------------------------------------------------------------------------------
class CXR_VBContainer
{
protected:
	int m_iVBClass;              // index given by the context; -1 while not registered
	CXR_VBContext* m_pVBContext; // not owned; outlives the container

public:
	CXR_VBContainer();
	CXR_VBContainer(const CXR_VBContainer&) = delete;
	CXR_VBContainer& operator=(const CXR_VBContainer&) = delete;

	// Registers with the context; "Already added." when registered.
	virtual int VBC_Add();
	// Unregisters; "Already removed." when not registered.
	virtual void VBC_Remove();
	// Unregisters when registered.
	virtual ~CXR_VBContainer();
	// Called for every container by CXR_VBContext::NotifyContainers; nothing here.
	virtual void VBC_Notify();
	// The number of local vertex buffers.
	virtual int GetNumLocal() = 0;
	// "VBClass %d, Local %d" with the container index and _iLocal.
	virtual CStr GetName(int _iLocal);
	// The local buffer a key names, -1 when none (here: none).
	virtual int FindLocal(const char* _pKey);
	// The VB ID of a local buffer.
	virtual int GetID(int _iLocal) = 0;
	// Fills _pVB with the local buffer's geometry (the arrays stay the container's
	// until Release); _pBound, when given, receives its bounding box.
	virtual bool Get(int _iLocal, CRC_VertexBuffer* _pVB, int _Flags, CBox3Dfp32* _pBound) = 0;
	// Lets the container drop what it built for Get; nothing here.
	virtual void Release(int _iLocal);

	int GetVBClass() const { return m_iVBClass; }
	CXR_VBContext* GetVBContext() const { return m_pVBContext; }
};

// ---------------------------------------------------------------------------------
// CXR_VBContext
// ---------------------------------------------------------------------------------
class CXR_VBContext : public CReferenceCount
{
	MRTC_DECLARE;

protected:
	TList_Vector<CXR_VBContainer*> m_lpVBC; // by container index; free slots are null
	TList_Vector<CXR_VBInfo> m_lVBIDInfo;   // one entry per VB ID
	int32 m_IDCapacity;
	TPtr<CIDHeap> m_spIDHeap;
	TList_Vector<CRenderContext*> m_lpRC;   // not owned; free slots are null

	// The container at a slot, null for a free slot or one beyond the list.
	CXR_VBContainer* GetContainerAt(int _iVBC) const
	{
		return (_iVBC >= 0 && _iVBC < m_lpVBC.Len()) ? m_lpVBC[_iVBC] : nullptr;
	}
	// The container of an ID, throwing "Invalid VBID (ID %d, iVBC %d, iL %d)" from
	// _pFunction when none is registered there.
	CXR_VBContainer* GetContainerChecked(int _VBID, const char* _pFunction) const;

public:
	CXR_VBContext();
	~CXR_VBContext();

	// _Capacity IDs (a multiple of 32, else "Capacity must be 32X."), all free but the
	// reserved ID 0, and 2048 empty container slots. Creating again forgets every ID.
	virtual void Create(int _Capacity);
	virtual int GetMaxIDs();
	// The lowest free ID, recorded with the container, flag value 2 and the local
	// index. "Out of VBIDs." when none is left.
	virtual int AllocID(int _iVBC, int _iLocal);
	// For 1 <= ID < capacity: every render context's copy is made dirty, the entry
	// cleared and the ID freed. Other values (ID 0 included) are ignored.
	virtual void FreeID(int _VBID);
	// True when the ID's container is registered and its local index is below the
	// container's GetNumLocal. Range error for an ID outside the table.
	virtual bool IsValidID(int _VBID);
	// The first free slot, else a new slot at the end (logged). A container index must
	// fit 12 bits: a 4097th container is refused with CCException.
	virtual int AddVBContainer(CXR_VBContainer* _pVBC);
	// Empties a slot (range error outside the list).
	virtual void RemoveVBContainer(int _iVBC);
	virtual void VB_SetFlags(int _VBID, int _Flags);
	// The 4-bit flags; an ID at or beyond the table's end is logged and gives 0.
	virtual int VB_GetFlags(int _VBID);
	// Clears the up-to-date bit of the ID in every registered render context. IDs
	// outside 0 .. capacity - 1 are ignored.
	virtual void VB_MakeDirty(int _VBID);
	// The container's name of the local buffer; "Invalid ID %d" without a container.
	virtual CStr VB_GetName(int _VBID);
	// The ID of the first container, in index order, that maps the key; 0 when none.
	virtual int VB_Find(const char* _pKey);
	virtual bool VB_Get(int _VBID, CRC_VertexBuffer* _pVB, int _Flags, CBox3Dfp32* _pBound);
	virtual void VB_Release(int _VBID);
	virtual int VB_GetLocal(int _VBID);
	// VBC_Notify of every registered container.
	virtual void NotifyContainers();
	// The first free slot, else appended; returns the slot.
	virtual int AddRenderContext(CRenderContext* _pRC);
	// Empties a slot (range error outside the list).
	virtual void RemoveRenderContext(int _iRC);

	// The container registered at the ID's container index; null when the slot is free.
	CXR_VBContainer* VB_GetContainer(int _VBID) const;

	// Reads for tools and tests.
	int GetNumVBC() const { return m_lpVBC.Len(); }
	int GetNumRC() const { return m_lpRC.Len(); }
	CXR_VBInfo GetVBIDInfo(int _VBID) const { return m_lVBIDInfo[_VBID]; }
};

typedef TPtr<CXR_VBContext> spCXR_VBContext;

#endif
