// CRC_Core: the device-independent part of every render context. It owns the render
// state that needs no device: the attribute stack with its locks, the matrix stack
// (six modes and a skinning palette), the viewport stack, the clip-plane stack, the
// current geometry, the global state behind the "r_" console commands and the per-ID
// tables of textures and vertex buffers. It tracks what changed since the device last
// saw it (dirty masks), so a back end only sends differences.
//
// A back end derives from CRC_Core, supplies the pure operations, fills the capability
// fields and, before each draw, calls Attrib_Update when m_AttribChanged is non-zero
// and Matrix_Update when m_MatrixChanged is non-zero. Clearing m_AttribChanged once a
// block is applied, and keeping m_AttribApplied equal to the last block sent, are the
// back end's.
//
// Constructed empty: every stack has no room, so every push fails until Create.
// Failures throw CCException and leave the state as it was.
#ifndef MRC_CORE_H
#define MRC_CORE_H

#include "Raster/MRenderContext.h"
#include "Raster/MRC_Attributes.h"
#include "Raster/MRC_VertexBuffer.h"
#include "Raster/MRC_Viewport.h"
#include "Raster/MTextureContext.h"

class CXR_VBContext;

enum
{
	CRC_MATRIX_MODEL = 0,
	CRC_MATRIX_STACKONLY = 1, // kept on the stack, never sent to the device
	CRC_MATRIX_TEXTURE0 = 2,  // units 0-3: modes 2-5
	CRC_MATRIX_NUM = 6,
	CRC_MATRIX_PALETTEBIT = 6, // bit of the palette in the matrix masks

	CRC_MATRIXSTACK_DEPTH = 12,
	CRC_ATTRIBSTACK_DEPTH = 48,
	CRC_VIEWPORTSTACK_DEPTH = 16,
	CRC_CLIPSTACK_DEPTH = 8,
	CRC_MAXCLIPPLANES = 16,
	CRC_NUMCOUNTERS = 7,

	// Counters of the software clipper; 0-3 are the back ends'.
	CRC_COUNTER_CLIPVERTICES = 4,  // vertices tested against the clip planes
	CRC_COUNTER_CLIPTRIANGLES = 5, // triangles entering the clipped path
	CRC_COUNTER_CLIPPOLYGONS = 6,  // polygons handed to clipping
};

// Bits of CRC_Core::m_CoreFlags.
enum
{
	CRC_COREFLAGS_SHOWGAMMA = 1, // PreEndScene draws the gamma pattern
	CRC_COREFLAGS_GLOBALVAR5 = 2,
};

// One clip-stack level: planes in view space; a point is outside a plane when
// n . p + d < 0.
class CRC_ClipStackEntry
{
public:
	CPlane3Dfp32 m_Planes[CRC_MAXCLIPPLANES];
	int32 m_nPlanes;

	CRC_ClipStackEntry() : m_nPlanes(0) {}
};

// Components of a vertex the software clipper carries (the component mask).
enum
{
	CRC_CLIPCOMP_POS = 0x1,  // always
	CRC_CLIPCOMP_COL = 0x2,
	CRC_CLIPCOMP_SPEC = 0x4,
	CRC_CLIPCOMP_TV0 = 0x8,  // units 0-3: 0x8, 0x10, 0x20, 0x40, each only when every lower unit has an array
	CRC_CLIPCOMP_FOG = 0x80,
	CRC_CLIPCOMP_NORMAL = 0x100, // carried by the clipper; the core's own draws never set it

	CRC_CLIPBUFFER_SIZE = 32,
	CRC_WIREBUFFER_SIZE = 4096,      // indices of the strip and fan wire conversions
	CRC_WIRETRIANGLES_FLUSH = 1024,  // the triangle-list conversion draws from this many indices
};

// Vertices of one polygon being clipped. Colours and texture coordinates are four
// floats per vertex (colours 0 to 1), whatever the geometry stores.
class CRC_ClipBuffer
{
public:
	CVec3Dfp32 m_lV[CRC_CLIPBUFFER_SIZE];
	CVec3Dfp32 m_lN[CRC_CLIPBUFFER_SIZE];
	CVec4Dfp32 m_lCol[CRC_CLIPBUFFER_SIZE];
	CVec4Dfp32 m_lSpec[CRC_CLIPBUFFER_SIZE];
	fp32 m_lFog[CRC_CLIPBUFFER_SIZE];
	CVec4Dfp32 m_lTV[4][CRC_CLIPBUFFER_SIZE];

	// Copies vertex _iSrc of _Src into slot _iDst, the components of _Components only.
	void CopyVertex(int _iDst, const CRC_ClipBuffer& _Src, int _iSrc, int _Components);
	// Slot _iDst = a + t (b - a) of slots _iA and _iB of _Src, the components of
	// _Components only.
	void Lerp(int _iDst, const CRC_ClipBuffer& _Src, int _iA, int _iB, fp32 _t, int _Components);
};

class CRCPrimStreamIterator;

class CRC_Core : public CRenderContext, public ITC_RenderContext
{
	MRTC_DECLARE;

public:
	// One matrix-stack entry.
	class CRC_MatrixState
	{
	public:
		CMat4Dfp32 m_lMatrices[CRC_MATRIX_NUM];
		const CMat4Dfp32* m_pMatrixPalette; // not owned
		uint16 m_nMatrixPalette;
		uint8 m_IdentityMask; // bit per mode: the matrix is the identity
		uint8 m_ChangedMask;  // modes set while this entry was on top; bit 6 the palette

		CRC_MatrixState() { Reset(); }
		// Six identity matrices, no palette, identity mask 0xFF, changed mask 0.
		void Reset();
	};

protected:
	bool m_bAddedToConsole;
	uint32 m_CoreFlags; // CRC_COREFLAGS_*

	// Capabilities; a back end fills them.
	uint32 m_Caps_TextureFormats;
	uint32 m_Caps_DisplayFormats;
	uint32 m_Caps_ZFormats;
	uint32 m_Caps_StencilDepth;
	uint32 m_Caps_Flags;

	// Global state (Attrib_Global*, "r_" commands).
	int32 m_GlobalVar10;
	uint32 m_GlobalFlags;   // R_FLG_*
	int32 m_TextureFilter;  // FILTER_*
	fp32 m_GlobalVar1[4];
	fp32 m_GlobalVar2[4];
	fp32 m_GlobalVar3;

	TList_Vector<CRC_Viewport> m_lVPStack;
	int m_iVPStack;

	TPtr<CReferenceCount> m_spTCRef; // keeps the texture context alive while bound
	CTextureContext* m_pTC;
	int m_iTCRC;                     // slot in the texture context, -1 while not registered
	TPtr<CRC_TCIDInfo> m_spTCIDInfo;
	TPtr<CReferenceCount> m_spVBCRef; // keeps the VB context alive while bound
	CXR_VBContext* m_pVBCtx;
	TList_Vector<CRC_VBIDInfo> m_lVBIDInfo;

	CRC_Attributes m_AttribApplied; // the block the back end last sent
	int m_iAttribStack;
	uint32 m_AttribChanged;         // CRC_ATTRCHG_* not yet sent; -1 = everything
	int m_AttribStackDepth;
	CRC_Attributes m_lAttribStack[CRC_ATTRIBSTACK_DEPTH];
	uint32 m_lAttribStackChanged[CRC_ATTRIBSTACK_DEPTH]; // sent while that level was on top

	TThinArray<CRC_MatrixState> m_lMatrixStack;
	uint32 m_MatrixChanged; // bit per mode not yet sent; bit 6 the palette
	int m_iMatrixStack;
	int m_iMatrixMode;
	bool m_bMirrored;        // the model transform mirrors (when clipping is on)
	CMat4Dfp32 m_ModelInverse; // orthonormal inverse of mode 0 (when clipping is on)
	CVec3Dfp32 m_Eye;          // view origin in model space (when clipping is on)

	TList_Vector<CRC_ClipStackEntry> m_lClipStack;
	int m_iClipStack; // non-zero: clipping is on
	bool m_bClipOutOfDate;
	CRC_ClipStackEntry m_ClipModelSpace; // Clip_Update's result

	CRC_VertexBuffer m_Geom;
	int m_bGeomAllUsed;
	int m_VBID; // selected by ID, 0 = the arrays

	fp32 m_DepthRange[4]; // back, front, 1 / back, 1 / front of the current viewport
	uint32 m_lCounters[CRC_NUMCOUNTERS];

	// Software clipping (MRC_Clip.cpp). Masks: bit j set when the vertex lies outside
	// model-space plane j; valid for the first m_nClipVertexMasks vertices.
	TThinArray<uint16> m_lClipVertexMask;
	int m_nClipVertexMasks;
	const uint16* m_pClipMasks; // the mask list during one clipped draw
	uint32 m_ClipORMask;     // planes the current primitive crosses
	CPixel32 m_ClipColor;    // the geometry's constant colour
	int m_ClipComponents;    // CRC_CLIPCOMP_* of the current draw
	CRC_ClipBuffer m_ClipBuffer;  // the result always ends here
	CRC_ClipBuffer m_ClipBuffer2;

	// Vertex usage (MRC_VertexUsage.cpp): per vertex a generation mark (byte 0) and the
	// remapped index (bytes 2-3); the used list; the generation (1-255) and the largest
	// vertex count marked since the last wipe. Each render context has its own, so one
	// context's wipe leaves no stale marks in another's table.
	TThinArray<uint32> m_lVertexUseMap;
	TThinArray<uint16> m_lVertexUsed;
	int m_VertexUseGeneration;
	int m_VertexUseMaxCount;

	// The vertices the current draw may address: the geometry's count, or when that is
	// 0 the masks computed for the draw.
	int Clip_VertexBound() const;
	// One triangle of a clipped draw: rejected, culled or clipped and drawn. Indices at
	// or beyond _nBound skip it.
	void Clip_RenderTriangle(int _i0, int _i1, int _i2, int _nBound);
	// Culling by the facing test; true when culled.
	bool Clip_IsCulled(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2) const;
	// Clip_RenderPolygon without bringing the planes up to date or counting.
	void Clip_DrawPolygon(int _nV, int _Components);
	// Geometry_MoveToClipBuffer for slots the clipped draws fill (0-3): positions alone
	// when the draw carries nothing else.
	void Clip_MoveVertex(int _iV, int _iSlot)
	{
		if (m_ClipComponents == CRC_CLIPCOMP_POS && !m_Geom.m_pN)
			m_ClipBuffer.m_lV[_iSlot] = m_Geom.m_pV[_iV];
		else
			Geometry_MoveToClipBuffer(_iV, _iSlot);
	}
	// Grows the mask list to hold _nV masks (to _nV + 2048 when shorter).
	void Clip_NeedVertexMasks(int _nV);
	// Wires: draws _nIndices indices of pairs through Render_IndexedWires.
	void DrawWireBuffer(uint16* _pBuffer, int _nIndices);
	// Textures of units 0 and 1 off, no colour array, white; the previous colour
	// array and colour are kept in the arguments.
	void BeginPlainWires(CPixel32*& _pPrevCol, CPixel32& _PrevColor);
	void EndPlainWires(CPixel32* _pPrevCol, CPixel32 _PrevColor);
	// Untextured units 0 and 1 on the current block, then the pending state sent.
	void BeginLines();

	// The clipped drawing of Render_IndexedTriangles and Render_IndexedPrimitives
	// without their check that clipping is on: with no plane pushed the masks are 0 and
	// every primitive goes through culling to Internal_RenderPolygon uncut.
	void Clip_DrawTriangles(uint16* _pIndices, int _nTriangles);
	void Clip_DrawPrimitives(uint16* _pPrimStream, int _nWords);

	// Vertex usage: makes the tables cover _nV vertices.
	void VertexUse_Prepare(int _nV);
	// Marks one index; returns its remapped index (a new one from _iNext, appended to
	// the used list, when not yet marked in this generation).
	uint16 VertexUse_Mark(int _iV, int& _nUsed, uint16* _pUsed, int _FirstNew);
	// Ends a query: the next generation, a wipe after 255.
	void VertexUse_NextGeneration();
	// The vertex count of a query: the geometry's, or the largest index + 1 when the
	// geometry has none.
	int VertexUse_Count(bool _bStream, const uint16* _piV, int _nV);
	// Visits every index of a list or stream; returns the used count.
	int VertexUse_Build(bool _bStream, const uint16* _piV, int _nV, int _nVertices, uint16* _pUsed);

	CRC_Attributes& AttribTop() { return m_lAttribStack[m_iAttribStack]; }
	CRC_MatrixState& MatrixTop() { return m_lMatrixStack[m_iMatrixStack]; }
	// Throws "Texture unit %d is outside 0-3." from _pFunction for another unit.
	void CheckUnit(int _iTxt, const char* _pFunction);
	// Marks a texture-matrix mode's change in the attribute dirty mask.
	void MarkMatrixSet(int _Mode);
	// The top block's flags become _Flags; marked dirty when they changed.
	void StoreFlags(uint32 _Flags);
	// One coordinate (0-3 for U, V, W, Q) of a unit's texture-coordinate generation.
	void Attrib_TexGenComp(int _iTxt, int _iComp, int _Mode, fp32* _pParams, const char* _pFunction);

public:
	CRC_Core();
	~CRC_Core();

	// --- Software clipping and primitive conversion (MRC_Clip.cpp) ---
	// Computes the plane masks of _nV vertices (_pV[_piV[i]], or _pV[i] without an
	// index list) against the model-space planes and stores them by vertex index.
	// Returns the AND of the masks (non-zero: all outside one plane), -1 for _nV <= 0.
	int Clip_InitVertexMasks(int _nV, const CVec3Dfp32* _pV, const uint16* _piV);
	// Clipped, culled drawing through Internal_RenderPolygon when clipping is on and
	// the geometry has positions; needs Clip_InitVertexMasks for the vertices first.
	// A primitive with an index at or beyond the vertex count is skipped.
	void Render_IndexedTriangles(uint16* _pIndices, int _nTriangles) override;
	// As above for a primitive stream (types 1-4; 5 and 6 throw "Clipping not
	// supported for primtive %d").
	void Render_IndexedPrimitives(uint16* _pPrimStream, int _nWords) override;
	// The facing test alone (true when the triangle is not culled).
	bool Clip_IsVisible(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, const CVec3Dfp32& _p2);
	// Copies vertex _iV of the geometry into clip-buffer slot _iSlot (0-31).
	void Geometry_MoveToClipBuffer(int _iV, int _iSlot);
	// Clips the _nV-vertex polygon in the clip buffer against the planes of the OR mask
	// and draws it when more than two vertices remain.
	void Clip_RenderPolygon(int _nV, int _Components, int _Unused = 0);
	// Cuts the clip-buffer polygon by the planes (bits of the OR mask only); returns the
	// new vertex count (0: nothing left). "Too many vertices." (from "CutFace") before
	// a 33rd vertex would be written.
	int Clip_CutFace(int _nV, const CPlane3Dfp32* _pPlanes, int _nPlanes, int _Components, int _bInvert);
	uint32 Clip_GetORMask() const { return m_ClipORMask; }
	void Clip_SetORMask(uint32 _Mask) { m_ClipORMask = _Mask; }
	const CRC_ClipBuffer& Clip_GetBuffer() const { return m_ClipBuffer; }
	CRC_ClipBuffer& Clip_GetBuffer() { return m_ClipBuffer; }

	// Primitives as wires (index pairs drawn with Render_IndexedWires). The triangle and
	// strip forms and the stream form draw untextured in white; the fan form with the
	// current state. Strips and fans longer than the 4096-index wire buffer holds are
	// drawn in pieces.
	void Internal_IndexedTriangles2Wires(uint16* _pIndices, int _nTriangles);
	void Internal_IndexedTriStrip2Wires(uint16* _pIndices, int _nIndices);
	void Internal_IndexedTriFan2Wires(uint16* _pIndices, int _nIndices);
	void Internal_IndexedPrimitives2Wires(uint16* _pPrimStream, int _nWords);
	// Connected lines through Render_Wire; _pIndices may be null.
	void Render_WireStrip(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color) override;
	void Render_WireLoop(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color) override;

	// The geometry's vertex count, or when it has none the largest index + 1.
	int Geometry_GetVertexCount(const uint16* _piV, int _nIndices);
	int Geometry_GetVertexCount_Primitives(const uint16* _pPrimStream, int _nWords);
	// Writes the triangles of the stream from the iterator's entry on into _pOut, which
	// has room for _nInOut indices; _nInOut becomes the count written. False when an
	// entry did not fit (the iterator stays on it); true at the end of the stream.
	// Types other than 1, 3 and 4 throw "Unsupported primitive: %d".
	bool Geometry_BuildTriangleListFromPrimitives(CRCPrimStreamIterator& _Iter, uint16* _pOut, int& _nInOut);

	// --- Vertex formats and usage (MRC_VertexUsage.cpp) ---
	// The layout of a buffer's vertices: format code, stride in bytes, vertex-type code.
	static void Geometry_GetVertexFormat(const CRC_VertexBuffer& _VB, int& _Format, int& _Stride, int& _VertexType);
	// CRC_CLIPCOMP_* of a buffer (normals are not part of it).
	static int Geometry_GetComponentMask(const CRC_VertexBuffer& _VB);
	// The distinct vertices an index list (_bStream false, _nV indices) or stream (_nV
	// words) uses, in first-use order. _pUsed points to the context's list (valid until
	// the next query) or is null when the geometry says every vertex is used, in which
	// case the geometry's vertex count is returned. Indices at or beyond the vertex
	// count are not counted.
	int Geometry_BuildVertexUsage(bool _bStream, const uint16* _piV, int _nV, uint16*& _pUsed);
	int Geometry_BuildVertexUsageCount(bool _bStream, const uint16* _piV, int _nV);
	// As BuildVertexUsage for _nVertices vertices instead of the geometry's count.
	int Geometry_BuildVertexUsage2(bool _bStream, const uint16* _piV, int _nV, uint16*& _pUsed, int _nVertices);
	// One chunk of an index list: min(left, remapped room, used room) indices rounded
	// down to a multiple of _Granularity, remapped from _FirstNew on into _pRemapped,
	// the used vertices into _pUsed. Advances _piV and _nLeft; _nUsedInOut becomes the
	// used count, _nRemappedInOut the remapped count written. A group of _Granularity
	// indices with one at or beyond the vertex count is left out. True when both rooms
	// could take all that was left.
	bool Geometry_BuildVertexUsageAndTriangleList_List(const uint16*& _piV, int& _nLeft, uint16* _pUsed,
		int& _nUsedInOut, uint16* _pRemapped, int& _nRemappedInOut, int _FirstNew, int _Granularity);
	// Entries of a stream from the iterator on as remapped triangles; stops before an
	// entry whose triangles do not fit (false); true at the end of the stream.
	bool Geometry_BuildVertexUsageAndTriangleList_Stream(CRCPrimStreamIterator& _Iter, uint16* _pUsed,
		int& _nUsedInOut, uint16* _pRemapped, int& _nRemappedInOut, int _FirstNew);
	int VertexUse_GetGeneration() const { return m_VertexUseGeneration; }
	int VertexUse_GetMaxCount() const { return m_VertexUseMaxCount; }

	// The "r_" commands and the R_FLG_* and FILTER_* constants.
	void Register(CParser& _Parser) override;
	// Finds "SYSTEM.TEXTURECONTEXT" ("No texture-context found.") and "SYSTEM.VBCONTEXT"
	// ("No VB-context found."), both from "CRC_Core"; joins the console and the texture
	// context's render contexts; sizes the stacks and the per-ID tables.
	void Create(CObj* _pOwner, const char* _pParams) override;

	void BeginScene(CRC_Viewport* _pVP) override;
	void EndScene() override;

	void Viewport_Update() override;
	CRC_Viewport* Viewport_Get() override;
	void Viewport_Set(CRC_Viewport* _pVP) override;
	void Viewport_Push() override;
	void Viewport_Pop() override;

	int Caps_Flags() override { return int(m_Caps_Flags); }
	int Caps_TextureFormats() override { return int(m_Caps_TextureFormats); }
	int Caps_DisplayFormats() override { return int(m_Caps_DisplayFormats); }
	int Caps_StencilDepth() override { return int(m_Caps_StencilDepth); }
	fp32 Caps_TextOffset() override { return 0.0f; }

	CTextureContext* Texture_GetTC() override { return m_pTC; }
	CRC_TCIDInfo* Texture_GetTCIDInfo() override { return m_spTCIDInfo; }
	void Texture_Precache(int _TextureID) override;
	void Texture_Copy(int _SourceTextureID, int _DestTextureID, CRct _Source, CPnt _Dest) override;
	int Texture_GetMem(int _TextureID) override;
	int Texture_GetPicmipFromGroup(int _iPicmip) override;

	CXR_VBContext* VB_GetVBContext() override { return m_pVBCtx; }
	CRC_VBIDInfo* VB_GetVBIDInfo() override { return m_lVBIDInfo.Len() ? &m_lVBIDInfo[0] : nullptr; }
	void VB_Precache(int _VBID) override;

	void Attrib_Push() override;
	void Attrib_Pop() override;
	void Attrib_Set(const CRC_Attributes& _Attrib) override;
	void Attrib_Get(CRC_Attributes& _Attrib) override;
	void Attrib_Lock(int _Mask) override;
	void Attrib_LockFlags(int _Flags) override;
	void Attrib_Enable(int _Flags) override;
	void Attrib_Disable(int _Flags) override;
	void Attrib_Switch(int _Flags) override;
	void Attrib_ZCompare(int _Compare) override;
	void Attrib_AlphaCompare(int _Compare, int _AlphaRef) override;
	void Attrib_StencilFunction(int _Function, int _Ref, int _FuncMask) override;
	void Attrib_StencilWriteMask(int _Mask) override;
	void Attrib_StencilOp(int _Op1, int _Op2, int _Op3) override;
	void Attrib_RasterMode(int _Mode) override;
	void Attrib_SourceBlend(int _Blend) override;
	void Attrib_DestBlend(int _Blend) override;
	void Attrib_FogColor(CPixel32 _Color) override;
	void Attrib_FogStart(fp32 _Start) override;
	void Attrib_FogEnd(fp32 _End) override;
	void Attrib_FogDensity(fp32 _Density) override;
	void Attrib_PolygonOffset(fp32 _Scale, fp32 _Units) override;
	void Attrib_Lights(const CRC_Light* _pLights, int _nLights) override;
	void Attrib_TextureID(int _iTxt, int _TextureID) override;
	void Attrib_TexEnvMode(int _iTxt, int _Mode) override;
	void Attrib_TexEnvColor(int _iTxt, CPixel32 _Color) override;
	void Attrib_TexGen(int _iTxt, int _Mode, fp32* _pU, fp32* _pV, fp32* _pW, fp32* _pQ) override;
	void Attrib_TexGenU(int _iTxt, int _Mode, fp32* _pParams) override;
	void Attrib_TexGenV(int _iTxt, int _Mode, fp32* _pParams) override;
	void Attrib_TexGenW(int _iTxt, int _Mode, fp32* _pParams) override;
	void Attrib_TexGenQ(int _iTxt, int _Mode, fp32* _pParams) override;

	void Attrib_GlobalEnable(int _Flags) override;
	void Attrib_GlobalDisable(int _Flags) override;
	void Attrib_GlobalSwitch(int _Flags) override;
	void Attrib_GlobalSetVar(int _Var, int _Value) override;
	void Attrib_GlobalSetVarfv(int _Var, const fp32* _pValues) override;
	int Attrib_GlobalGetVar(int _Var) override;
	// Throws "Not implemented." (location "Attrib_GlobalGetVarf").
	int Attrib_GlobalGetVarfv(int _Var, fp32* _pValues) override;

	// "Invalid matrix mode (%d)" outside 0-5.
	void Matrix_SetMode(int _Mode) override;
	void Matrix_Push() override;
	void Matrix_Pop() override;
	void Matrix_SetUnit() override;
	void Matrix_Set(const CMat4Dfp32& _Matrix) override;
	void Matrix_Get(CMat4Dfp32& _Matrix) override;
	void Matrix_Multiply(const CMat4Dfp32& _Matrix) override;
	void Matrix_MultiplyInverse(const CMat4Dfp32& _Matrix) override;
	void Matrix_PushMultiply(const CMat4Dfp32& _Matrix) override;
	void Matrix_PushMultiplyInverse(const CMat4Dfp32& _Matrix) override;
	void Matrix_SetPalette(const CMat4Dfp32* _pMatrices, int _nMatrices) override;

	void Clip_Push() override;
	void Clip_Pop() override;
	void Clip_Clear() override;
	// "Plane limit exceeded." beyond 16 planes on one level.
	void Clip_AddPlane(const CPlane3Dfp32& _Plane, const CMat4Dfp32* _pTransform, bool _bKeepSign) override;
	// Throws "Not implemented." (location "Clip_AddVolume").
	void Clip_AddVolume(const CRC_ClipVolume& _Volume, const CMat4Dfp32* _pTransform) override;

	void Geometry_VertexArray(const CVec3Dfp32* _pV, int _nVertices, int _bAllUsed) override;
	void Geometry_NormalArray(const CVec3Dfp32* _pN) override;
	void Geometry_TVertexArray(const CVec4Dfp32* _pTV, int _iTxt) override;
	void Geometry_TVertexArray(const CVec3Dfp32* _pTV, int _iTxt) override;
	void Geometry_TVertexArray(const CVec2Dfp32* _pTV, int _iTxt) override;
	void Geometry_TVertexArray(const fp32* _pTV, int _iTxt, int _nComp) override;
	void Geometry_ColorArray(const CPixel32* _pCol) override;
	void Geometry_SpecularArray(const CPixel32* _pSpec) override;
	void Geometry_MatrixIndexArray(const uint32* _pMI) override;
	void Geometry_MatrixWeightArray(const fp32* _pMW, int _nComp) override;
	void Geometry_Color(CPixel32 _Color) override;
	void Geometry_VertexBuffer(int _VBID, int _bAllUsed) override;
	void Geometry_VertexBuffer(const CRC_VertexBuffer& _VB, int _bAllUsed) override;
	void Geometry_Clear() override;
	void Geometry_PrecacheBegin() override;
	void Geometry_PrecacheEnd() override;
	void Geometry_Precache(int _VBID) override;
	void Geometry_ClearPrecached() override;
	// Range error for an ID outside the table.
	void Geometry_SetIDPrecached(int _VBID) override;

	// The core draws nothing for these and writes a notice to the console each time.
	void Render_IndexedTriangleStrip(uint16* _pIndices, int _nIndices) override;
	void Render_IndexedWires(uint16* _pIndices, int _nIndices) override;
	void Render_IndexedPolygon(uint16* _pIndices, int _nIndices) override;
	void Render_VertexBuffer(int _VBID, int _bAllUsed) override;
	void Render_Wire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color) override;

	void OcclusionQuery_Begin(int _QueryID) override;
	void OcclusionQuery_End() override;
	int OcclusionQuery_GetVisiblePixelCount(int _QueryID) override;
	// "Invalid operation." without CRC_CAPS_FLAGS_OCCLUSIONQUERY.
	int OcclusionQuery_Rect(int _QueryID, CRct _Rect, fp32 _Depth) override;
	bool ReadDepthPixels(int _x, int _y, int _Width, int _Height, fp32* _pDepth) override;

	// What CRC_Core adds for the back ends.
	// Draws one clipped convex polygon of _nV vertices (at most 32 from the core); each
	// array but the positions may be null. Colours are four floats (0 to 1) per vertex,
	// texture coordinates four floats per vertex.
	virtual void Internal_RenderPolygon(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pN, const CVec4Dfp32* _pCol,
		const CVec4Dfp32* _pSpec, const fp32* _pFog, const fp32* _pTV0, const fp32* _pTV1, const fp32* _pTV2,
		const fp32* _pTV3, CPixel32 _Color) = 0;
	// Just before a scene ends: draws the gamma pattern when "r_showgamma" is on.
	virtual void PreEndScene();
	// Clears the held bit of every texture of a picmip group (-1: of all textures).
	virtual void Texture_MakeAllDirty(int _iPicmip);
	// Sends the top block with Internal_SetAttrib when anything is dirty.
	virtual void Attrib_Update();
	virtual void Attrib_GlobalUpdate();
	// Called by the replay of a render capture with an attribute block and the value 4
	// before that block is applied.
	virtual void Internal_Reserved(const CRC_Attributes* _pAttrib, int _Value) = 0;
	virtual void Internal_SetAttrib(const CRC_Attributes* _pAttrib) = 0;
	virtual void Internal_SetAttribAll(const CRC_Attributes* _pAttrib) = 0;
	// Null means the identity.
	virtual void Internal_SetMatrix(int _Mode, const CMat4Dfp32* _pMatrix) = 0;
	// Sends the dirty texture matrices and the model transform.
	virtual void Matrix_Update();
	// Brings the current clip planes into model space when they are out of date.
	virtual void Clip_Update();
	virtual void Geometry_FogArray(const fp32* _pFog);

	// ITC_RenderContext: the texture-ID table as bytes.
	uint8* TC_GetTCIDInfo(int& _nEntries) override;

	bool Clip_IsEnabled() const { return m_iClipStack != 0; }
	const CRC_MatrixState& Matrix_GetState() { return MatrixTop(); }
	const CMat4Dfp32& Matrix_Get() { return MatrixTop().m_lMatrices[m_iMatrixMode]; }
	// Throws "Not implemented." (location "Geometry_GetCollectFunction").
	void* Geometry_GetCollectFunction(int _Format);

	// Reads for back ends and tests.
	uint32 GetAttribChanged() const { return m_AttribChanged; }
	void ClearAttribChanged() { m_AttribChanged = 0; }
	uint32 GetMatrixChanged() const { return m_MatrixChanged; }
	const CRC_Attributes& GetAttrib() const { return m_lAttribStack[m_iAttribStack]; }
	const CRC_VertexBuffer& GetGeometry() const { return m_Geom; }
	int GetGeometryVBID() const { return m_VBID; }
	int GetGeometryAllUsed() const { return m_bGeomAllUsed; }
	int GetTextureFilter() const { return m_TextureFilter; }
	uint32 GetGlobalFlags() const { return m_GlobalFlags; }
	const fp32* GetDepthRange() const { return m_DepthRange; }
	const CRC_ClipStackEntry& GetClipModelSpace() const { return m_ClipModelSpace; }
	const CRC_ClipStackEntry& GetClipTop() const { return m_lClipStack[m_iClipStack]; }
	bool IsMirrored() const { return m_bMirrored; }
	uint32 GetCounter(int _i) const { return m_lCounters[_i]; }
	const CVec3Dfp32& GetEye() const { return m_Eye; }

	// Console handlers.
	void Con_EnableFlags(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_DisableFlags(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_Filter(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_EchoZFormats(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_EchoDisplayFormats(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_EchoTextureFormats(const CScriptArgs& _Args, NumStrValue& _Result);
	void Con_ShowGamma(const CScriptArgs& _Args, NumStrValue& _Result);
};

#endif
