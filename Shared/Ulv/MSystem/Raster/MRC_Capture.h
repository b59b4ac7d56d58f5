// Render capture: a render context without a device that records what would have
// been drawn, and the buffer it records into.
//
// CRenderContextCapture ("CRenderContextCapture", created by class name, Create before
// the first BeginScene) records below the core's matrix and clipping machinery: wires
// and clipped polygons are stored after its own copies of the device matrices have
// been applied, so a replay draws them with whatever matrices the target holds.
//
// CCaptureBuffer holds the recorded operations as small records over one growing byte
// heap. It is written to and read from a data file (root entry "CAPTURE3") and replays
// into any render context. Reading checks the file's structure and replaying checks
// every operation against the heap, so a buffer read from an outside file is safe to
// replay: a damaged operation is skipped with a line in the system log.
#ifndef MRC_CAPTURE_H
#define MRC_CAPTURE_H

#include "Raster/MRC_Core.h"
#include "Raster/MRC_Light.h"

enum
{
	CAPTURE_OP_WIRE = 1,    // 28 bytes: from, to (3 floats each), colour
	CAPTURE_OP_POLYGON = 2, // a vertex batch
	CAPTURE_OP_ATTRIB = 3,  // an attribute block with its lights

	// Arrays of a vertex batch, in the order they follow the positions.
	CAPTURE_POLY_COL = 0x1,
	CAPTURE_POLY_SPEC = 0x2,
	CAPTURE_POLY_TV0 = 0x4, // sets 0-3: 0x4, 0x8, 0x10, 0x20
	CAPTURE_POLY_NORMAL = 0x40,
	CAPTURE_POLY_ALL = 0x7f,
	CAPTURE_POLY_MAXVERTICES = 128,

	CAPTURE_WIRE_SIZE = 28,
	CAPTURE_ATTRIB_BLOCKSIZE = 180, // the block; the light count follows
	CAPTURE_ATTRIB_SIZE = 184,      // without lights
	CAPTURE_HEAP_INITIAL = 65536,
	CAPTURE_OPS_GROW = 1024,
};

class CCaptureBuffer;

// One recorded operation: its data lies at m_HeapOffset of the buffer's heap.
class CCaptureOp
{
public:
	int32 m_Opcode;     // CAPTURE_OP_*
	int32 m_Used;       // bytes written so far
	int32 m_Allocated;  // bytes reserved
	int32 m_HeapOffset;

	CCaptureOp() : m_Opcode(0), m_Used(0), m_Allocated(0), m_HeapOffset(0) {}
	// Appends _Size bytes to the data; "Not enough space allocated. (%d+%d/%d)" from
	// "CCaptureOp::AddData" beyond the reserved size.
	void AddData(CCaptureBuffer& _Buffer, const void* _pData, int _Size);
};

class CCaptureBuffer : public CReferenceCount
{
public:
	int32 m_HeapUsed;
	TList_Vector<uint8> m_lHeap;     // 65536 bytes after construction
	TList_Vector<CCaptureOp> m_lOps;

	CCaptureBuffer();

	// No operations, heap length and heap used 0 (the storage is kept).
	virtual void Clear();
	// Writes the buffer as a data file. The file is written beside _pFileName and
	// renamed over it, so a failed write leaves an earlier file in place.
	virtual void Write(const char* _pFileName);
	// Replaces the contents from a data file; "Invalid capture-file." from "Read" when
	// an entry is missing or a count does not fit its entry. The buffer is replaced only
	// once the whole file has been read.
	virtual void Read(const char* _pFileName);
	// Replays into _pObj when it is a render context (wires into any; batches and
	// attribute blocks into a CRC_Core). Replayed blocks are untextured, additive and
	// without depth writes, and carry no pointer but their own lights.
	virtual void Render(CObj* _pObj);

	int GetNumOps() const { return m_lOps.Len(); }
	const CCaptureOp& GetOp(int _i) const { return m_lOps[_i]; }
	// The data of operation _i (within the heap; null when its range is not).
	const uint8* GetOpData(int _i) const;

	// Reserves _Size heap bytes and returns their offset; the heap grows to the larger
	// of the need and twice its length.
	int Alloc(int _Size);
	// The adders reserve exactly what they write and append the operation.
	void AddWire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color);
	// _nV (1-128) vertices; each array but the positions may be null. Colours and
	// texture coordinates are four floats per vertex.
	void AddPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
		const CVec4Dfp32* _pSpec, const fp32* const* _lpTV, CPixel32 _Color);
	void AddAttrib(const CRC_Attributes& _Attrib);

	// The 180-byte block of an attribute record: every field at its offset, pointers
	// as 0. The light count written is _nLights.
	static void WriteAttribBlock(const CRC_Attributes& _Attrib, int32 _nLights, uint8* _pBlock);
	// The block read back; every pointer null and every generation mode 0.
	static void ReadAttribBlock(const uint8* _pBlock, CRC_Attributes& _Attrib);

private:
	TList_Vector<CRC_Light> m_lReplayLights; // lights of the last replay's blocks
	CCaptureOp& NewOp(int _Opcode, int _Size);
	// Why an operation cannot be replayed; null when it can.
	const char* CheckOp(const CCaptureOp& _Op) const;
};

typedef TPtr<CCaptureBuffer> spCCaptureBuffer;

class CRenderContextCapture : public CRC_Core
{
	MRTC_DECLARE;

protected:
	CMat4Dfp32 m_lDeviceMatrix[CRC_MATRIX_NUM];
	TPtr<CCaptureBuffer> m_spCapture;
	TPtr<CReferenceCount> m_spSecond; // kept and released only

	void RecordDraw(bool _bStream, uint16* _pIndices, int _nCount);

public:
	CRenderContextCapture();

	// The core's Create, then a new capture buffer in place of any previous one.
	void Create(CObj* _pOwner, const char* _pParams) override;
	TFStr<252> GetName() override { return TFStr<252>("Capture"); }
	// Device matrices 0 and 2 to the identity, the core's BeginScene, Attrib_Push; "No
	// capture buffer." before Create; otherwise the buffer is cleared.
	void BeginScene(CRC_Viewport* _pVP) override;

	void Texture_Flush() override {}
	void Texture_Idle() override {}
	// A buffer given by ID is not recorded.
	void Geometry_VertexBuffer(int _VBID, int _bAllUsed) override;
	using CRC_Core::Geometry_VertexBuffer;
	void Render_VertexBuffer(int _VBID, int _bAllUsed) override;

	// Pending state first; wires when R_FLG_WIRE is set; otherwise the software path
	// (also without clip planes) records the clipped polygons.
	void Render_IndexedTriangles(uint16* _pIndices, int _nTriangles) override;
	void Render_IndexedPrimitives(uint16* _pPrimStream, int _nWords) override;
	// Each index pair within the vertex count becomes a wire (pairs with an index out of
	// range are skipped), coloured by the first index's colour or the constant colour.
	void Render_IndexedWires(uint16* _pIndices, int _nIndices) override;
	// One wire, both ends times device matrix 0.
	void Render_Wire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color) override;

	// A vertex batch: positions and normals times device matrix 0, coordinate set k as
	// a 4-vector times device matrix 2 + k; fog values are not stored. More than 128
	// vertices are refused with "Too many vertices.".
	void Internal_RenderPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
		const CVec4Dfp32* _pSpec, const fp32* _pFog, const fp32* _pTV0, const fp32* _pTV1, const fp32* _pTV2,
		const fp32* _pTV3, CPixel32 _Color) override;
	void Internal_Reserved(const CRC_Attributes*, int) override {}
	// Both record the block (AddAttrib), which becomes the applied one.
	void Internal_SetAttrib(const CRC_Attributes* _pAttrib) override;
	void Internal_SetAttribAll(const CRC_Attributes* _pAttrib) override;
	// The device matrix of the mode (the identity for null).
	void Internal_SetMatrix(int _Mode, const CMat4Dfp32* _pMatrix) override;

	virtual void Capture_Reserved0(int) {}
	// The capture buffer as a new reference (null before Create).
	virtual TPtr<CCaptureBuffer> GetCaptureBuffer() { return m_spCapture; }
	virtual void Capture_Reserved1(int) {}
	virtual void Capture_Reserved2(int, int, int) {}

	const CMat4Dfp32& GetDeviceMatrix(int _Mode) const { return m_lDeviceMatrix[_Mode]; }
};

#endif
