// The vertex-buffer records of the BSP model: the description of one buffer made at
// load time (CBSP_VBInfo), the vertex arrays built on first request (CBSP_VertexBuffer),
// the render queue of one (surface, light-map cluster) pair (CBSP_VBQueue), the
// per-buffer face queue of a frame (CBSP_VBFaceQueue) and the precomputed primitive
// stream of a group of a portal leaf's faces that share a buffer (CBSP_VBFacePrim).
//
// A buffer never holds more than 65535 vertices, so every vertex index of a face, a
// strip or a group fits 16 bits. None of these records locks: one thread at a time.
#ifndef WBSPVB_H
#define WBSPVB_H

#include "MDA_ThinArray.h"
#include "MMath.h"
#include "Mrtc.h"

class CXR_VertexBuffer;
class CRC_PrimSubStream;

enum
{
	// Vertex components of a buffer (bits 0-7 of CBSP_VBInfo::m_Flags); the same bits
	// select the arrays of CBSP_VertexBuffer.
	BSP_VBCOMP_TV = 0x01,       // texture coordinates
	BSP_VBCOMP_LMTV = 0x02,     // light-map coordinates
	BSP_VBCOMP_COLOR = 0x04,    // vertex colours
	BSP_VBCOMP_NORMAL = 0x08,   // normals
	BSP_VBCOMP_TANGENTS = 0x10, // both tangent arrays
	BSP_VBCOMP_MASK = 0xff,

	// Further bits of CBSP_VBInfo::m_Flags.
	BSP_VBINFO_RESIDENT = 0x100, // arrays survive Release (set by the container's Get with flag 2)
	BSP_VBINFO_QUEUESHIFT = 9,   // bits 9-24: the buffer's render queue in m_lVBQueues
	BSP_VBINFO_QUEUEMASK = 0xffff << BSP_VBINFO_QUEUESHIFT,

	// Most vertices one buffer may hold.
	BSP_VB_MAXVERTICES = 65535,

	// Length in words of a reference to another primitive stream inside a batch stream:
	// the render core's nesting entry (header, the stream's index as two words, its
	// length).
	BSP_VBPRIM_REFLEN = 4,
};

// One spline-brush face of a buffer: the brush's index in the model and the face's
// number within that brush, each kept whole so no brush or face count aliases.
class CBSP_SBFaceID
{
public:
	uint16 m_iBrush;
	uint16 m_iFace;
};

// ---------------------------------------------------------------------------------
// CBSP_VBInfo: the description of one vertex buffer. Its vertices are first those of
// the BSP faces (each face's run from its m_iVBVertex), then those of the spline-brush
// faces in list order (from m_nBSPVertices on).
// ---------------------------------------------------------------------------------
class CBSP_VBInfo : public CReferenceCount
{
public:
	TThinArray<uint16> m_liFaces;         // BSP faces, in run order
	TThinArray<CBSP_SBFaceID> m_lSBFaces; // spline-brush faces, in run order
	uint32 m_Flags;        // BSP_VBCOMP_* in bits 0-7, BSP_VBINFO_RESIDENT, render queue in bits 9-24
	uint16 m_nVertices;    // every vertex of the buffer
	uint16 m_nBSPVertices; // vertices of the BSP faces; the spline faces' follow
	uint32 m_iSurface;     // index in the model's surface list (low 16 bits used)
	int32 m_VBID;          // id from the vertex-buffer context; -1 while none
	int32 m_MaxPrim;       // batch capacity in words: 4 per spline face + 1, 4 per face group
	// The frame's batch stream and its length in words (none between frames), and the
	// streams its references name (m_MaxPrim / BSP_VBPRIM_REFLEN entries, in the frame
	// heap with the batch stream).
	uint16* m_piPrim;
	int32 m_nPrim;
	CRC_PrimSubStream* m_pPrimSubStreams;

	// No faces, flags 0, id -1, every number 0.
	CBSP_VBInfo()
		: m_Flags(0), m_nVertices(0), m_nBSPVertices(0), m_iSurface(0), m_VBID(-1), m_MaxPrim(0), m_piPrim(nullptr),
		  m_nPrim(0), m_pPrimSubStreams(nullptr)
	{
	}

	int GetComponents() const { return int(m_Flags & BSP_VBCOMP_MASK); }
	int GetVBQueue() const { return int((m_Flags & BSP_VBINFO_QUEUEMASK) >> BSP_VBINFO_QUEUESHIFT); }
	bool IsResident() const { return (m_Flags & BSP_VBINFO_RESIDENT) != 0; }
	void SetVBQueue(int _iQueue)
	{
		m_Flags = (m_Flags & ~uint32(BSP_VBINFO_QUEUEMASK)) | ((uint32(_iQueue) << BSP_VBINFO_QUEUESHIFT) & BSP_VBINFO_QUEUEMASK);
	}
};

typedef TPtr<CBSP_VBInfo> spCBSP_VBInfo;

// ---------------------------------------------------------------------------------
// CBSP_VertexBuffer: the vertex arrays of one buffer. Each array is empty or exactly
// as long as the buffer's vertex count.
// ---------------------------------------------------------------------------------
class CBSP_VertexBuffer : public CReferenceCount
{
public:
	TThinArray<CVec3Dfp32> m_lV;     // positions (always)
	TThinArray<CVec3Dfp32> m_lN;     // normals (BSP_VBCOMP_NORMAL)
	TThinArray<CVec3Dfp32> m_lTangU; // first tangents (BSP_VBCOMP_TANGENTS)
	TThinArray<CVec3Dfp32> m_lTangV; // second tangents (BSP_VBCOMP_TANGENTS)
	TThinArray<CVec2Dfp32> m_lTV1;   // texture coordinates (BSP_VBCOMP_TV)
	TThinArray<CVec2Dfp32> m_lTV2;   // light-map coordinates (BSP_VBCOMP_LMTV)
	TThinArray<CPixel32> m_lCol;     // colours (BSP_VBCOMP_COLOR)

	// Sizes the positions to _nV and every other array whose component bit _Comp has;
	// the arrays of components not asked for are emptied.
	void Create(int _nV, int _Comp);
	int GetNumVertices() const { return m_lV.Len(); }
};

typedef TPtr<CBSP_VertexBuffer> spCBSP_VertexBuffer;

// ---------------------------------------------------------------------------------
// CBSP_VBQueue: the render queue of one (surface, light-map cluster) pair: this frame's
// chain of finished frame vertex buffers, linked through their next-buffer link.
// ---------------------------------------------------------------------------------
class CBSP_VBQueue
{
public:
	int32 m_iSurface;
	int32 m_iCluster; // light-map cluster, -1 for none
	CXR_VertexBuffer* m_pVBHead; // none when the queue is empty; the frame heap owns the buffers

	CBSP_VBQueue() : m_iSurface(0), m_iCluster(-1), m_pVBHead(nullptr) {}
	CBSP_VBQueue(int _iSurface, int _iCluster) : m_iSurface(_iSurface), m_iCluster(_iCluster), m_pVBHead(nullptr) {}
};

// ---------------------------------------------------------------------------------
// CBSP_VBFaceQueue: the faces of one buffer found visible this frame, kept in the
// buffer's piece of the model's face-queue heap (one entry per face of the buffer).
// ---------------------------------------------------------------------------------
class CBSP_VBFaceQueue
{
public:
	uint16* m_pQueue; // not owned: a piece of the model's m_lFaceQueueHeap
	int32 m_nElem;
	int32 m_MaxElem;  // number of faces of the buffer
	int32 m_nElem2;   // cleared with m_nElem; not otherwise used

	CBSP_VBFaceQueue() : m_pQueue(nullptr), m_nElem(0), m_MaxElem(0), m_nElem2(0) {}

	// Appends the face while the queue has room; a full queue drops it.
	void Add(int _iFace)
	{
		if (m_nElem < m_MaxElem)
			m_pQueue[m_nElem++] = uint16(_iFace);
	}
};

// ---------------------------------------------------------------------------------
// CBSP_VBFacePrim: one face group: faces of one portal leaf that share a buffer, as one
// precomputed triangle-list stream in the model's m_liVBFPPrim.
// ---------------------------------------------------------------------------------
class CBSP_VBFacePrim
{
public:
	uint16 m_iVB;
	uint16 m_Unused;
	uint32 m_iPrim; // first word in m_liVBFPPrim
	uint32 m_nPrim; // length in words
	CBox3Dfp32 m_BoundBox; // box of the group's vertices

	CBSP_VBFacePrim() : m_iVB(0), m_Unused(0), m_iPrim(0), m_nPrim(0), m_BoundBox(CVec3Dfp32(0, 0, 0), CVec3Dfp32(0, 0, 0)) {}
};

#endif
