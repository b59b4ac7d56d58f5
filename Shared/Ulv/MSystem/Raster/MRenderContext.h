// CRenderContext: the one interface through which the engine draws. The renderer,
// the vertex-buffer manager, fonts, 2-D drawing, the console and the compiler's
// precache steps talk to a render context and never to a graphics device.
//
// The interface is abstract. CRC_Core (Raster/MRC_Core.h) implements its
// device-independent part: the attribute, matrix, viewport and clip stacks, the
// global render state and the per-ID tables. A back end derives from CRC_Core and does
// the device work.
//
// Conventions of every call:
// - Texture IDs are the global IDs of "SYSTEM.TEXTURECONTEXT", 0 meaning none; VB IDs
//   those of "SYSTEM.VBCONTEXT", 0 meaning none.
// - Four texture units, 0 to 3; a per-unit operation takes the unit first.
// - Matrices are row-vector CMat4Dfp32 (translation in row 3). Six matrix modes: 0 the
//   model transform (object to view space), 1 kept on the stack but never sent to the
//   device, 2 to 5 the texture matrices of units 0 to 3.
// - Colours are CPixel32 (0xAARRGGBB); index lists are 16-bit vertex indices; a
//   primitive stream is the stream of Raster/MRC_VertexBuffer.h.
// - Pointers handed in (arrays, lights, palettes, parameters) are not copied and must
//   stay valid until the draw that uses them.
//
// Calling order per frame: BeginScene; state and geometry calls, each draw preceded
// by the geometry it uses; PreEndScene; EndScene. BeginScene resets every stack.
// A render context is used by one thread; nothing here is locked.
#ifndef MRENDERCONTEXT_H
#define MRENDERCONTEXT_H

#include "Misc/MConsole.h"
#include "MDA_ThinArray.h"
#include "MMath.h"
#include "MMath_Shapes.h"
#include "MRTC_Str.h"

class CRC_Attributes;
class CRC_ClipVolume;
class CRC_Light;
class CRC_VertexBuffer;
class CRC_Viewport;
class CTextureContext;
class CXR_VBContext;

// Capability bits of Caps_Flags that callers in the engine test.
enum
{
	CRC_CAPS_FLAGS_PORTALTEXTURESIZE = 0x80, // portal textures may have any size
	CRC_CAPS_FLAGS_OCCLUSIONQUERY = 0x100,   // OcclusionQuery_* are available
	CRC_CAPS_FLAGS_READDEPTH = 0x200,        // ReadDepthPixels works
	CRC_CAPS_FLAGS_TEXGENENV = 0x400,        // the device generates environment coordinates
	CRC_CAPS_FLAGS_TEXGENENV2 = 0x800,
	CRC_CAPS_FLAGS_TEXENVPROGRAMS = 0x400000, // named back-end programs are available
};

// Global render flags (Attrib_GlobalEnable and the "r_enable" command).
enum
{
	R_FLG_WIRE = 1,
	R_FLG_TEXTURE = 2,
};

// Texture filters (global variable 0 and the "r_filter" command).
enum
{
	FILTER_POINT = 0,
	FILTER_BILINEAR = 1,
	FILTER_TRILINEAR = 2,
};

// Global variables of Attrib_GlobalSetVar and Attrib_GlobalGetVar.
enum
{
	CRC_GLOBALVAR_FILTER = 0,
	CRC_GLOBALVAR_FLOAT1 = 1, // four floats
	CRC_GLOBALVAR_FLOAT2 = 2, // four floats
	CRC_GLOBALVAR_FLOAT3 = 3, // one float
	CRC_GLOBALVAR_WIRE = 4,
	CRC_GLOBALVAR_FLAG5 = 5,
	CRC_GLOBALVAR_LEVEL = 10, // set to 1 by BeginScene; a back end may raise it
};

// ---------------------------------------------------------------------------------
// CRC_TCIDInfo: a render context's table of one 32-bit entry per texture ID, all bits
// set at creation. Bit 0 of an entry's third byte (CRC_TCIDINFO_HELD) says that the
// device holds the current version of the texture; the texture context and the core
// clear it, a back end sets it when it has loaded the texture.
// ---------------------------------------------------------------------------------
enum
{
	CRC_TCIDINFO_HELD = 1 << 16,
};

class CRC_TCIDInfo : public CReferenceCount
{
public:
	TThinArray<uint32> m_lEntries;

	// _nIDs entries, every bit set. Throws "Invalid length %d" for a negative count.
	explicit CRC_TCIDInfo(int _nIDs);
	int Len() const { return m_lEntries.Len(); }
	// The entries as bytes, 4 per ID (null when there are none).
	uint8* GetBytes() { return m_lEntries.Len() ? reinterpret_cast<uint8*>(&m_lEntries[0]) : nullptr; }
};

// ---------------------------------------------------------------------------------
// CRC_VBIDInfo: a render context's 32-bit entry of one VB ID. The vertex-buffer context
// clears CRC_VBIDINFO_UPTODATE of the second half when the buffer changes; bit 15 of
// the second half is the precached mark.
// ---------------------------------------------------------------------------------
enum
{
	CRC_VBIDINFO_UPTODATE = 0x0001,
	CRC_VBIDINFO_PRECACHED = 0x8000,
};

class CRC_VBIDInfo
{
public:
	uint16 m_Device; // the back end's own
	uint16 m_Fresh;  // CRC_VBIDINFO_*

	CRC_VBIDInfo() : m_Device(0), m_Fresh(0) {}
};

static_assert(sizeof(CRC_VBIDInfo) == 4, "CRC_VBIDInfo is one 32-bit entry");

// ---------------------------------------------------------------------------------
// CRenderContext
// ---------------------------------------------------------------------------------
class CRenderContext : public CConsoleClient
{
	MRTC_DECLARE;

public:
	// Binds the context to "SYSTEM.TEXTURECONTEXT" and "SYSTEM.VBCONTEXT" and sizes its
	// stacks. _pParams may be null.
	virtual void Create(CObj* _pOwner, const char* _pParams) = 0;
	// A short name of the context ("Capture" for the capture context).
	virtual TFStr<252> GetName() = 0;

	// Starts a frame with reset stacks and the given viewport (copied).
	virtual void BeginScene(CRC_Viewport* _pVP) = 0;
	virtual void EndScene() = 0;

	// The current viewport's front and back planes into the context's depth range.
	virtual void Viewport_Update() = 0;
	// The top of the viewport stack; owned by the context, valid until the next pop.
	virtual CRC_Viewport* Viewport_Get() = 0;
	virtual void Viewport_Set(CRC_Viewport* _pVP) = 0;
	virtual void Viewport_Push() = 0;
	virtual void Viewport_Pop() = 0;

	virtual int Caps_Flags() = 0;          // CRC_CAPS_FLAGS_* and the back end's own
	virtual int Caps_TextureFormats() = 0; // image formats usable as textures
	virtual int Caps_DisplayFormats() = 0; // image formats usable as display modes
	virtual int Caps_StencilDepth() = 0;   // stencil bits
	virtual fp32 Caps_TextOffset() = 0;    // added to text positions by 2-D drawing

	virtual CTextureContext* Texture_GetTC() = 0;
	virtual CRC_TCIDInfo* Texture_GetTCIDInfo() = 0;
	virtual void Texture_Precache(int _TextureID) = 0;
	// A precache pass of the world client: the reset when it begins (what was built for
	// the last pass is forgotten), then Texture_PrecacheBegin with the number of
	// textures, Texture_Precache for each, and Texture_PrecacheEnd. Defaults: nothing.
	virtual void Texture_PrecacheFlush() {}
	virtual void Texture_PrecacheBegin(int _nTextures) { (void)_nTextures; }
	virtual void Texture_PrecacheEnd() {}
	// Forget what the device holds.
	virtual void Texture_Flush() = 0;
	virtual void Texture_Idle() = 0;
	virtual void Texture_Copy(int _SourceTextureID, int _DestTextureID, CRct _Source, CPnt _Dest) = 0;
	virtual int Texture_GetMem(int _TextureID) = 0;
	virtual int Texture_GetPicmipFromGroup(int _iPicmip) = 0;

	virtual CXR_VBContext* VB_GetVBContext() = 0;
	// The first entry of the per-VB-ID table; null when the table is empty.
	virtual CRC_VBIDInfo* VB_GetVBIDInfo() = 0;
	virtual void VB_Precache(int _VBID) = 0;

	// Render state: the operations edit the current block of the attribute stack.
	virtual void Attrib_Push() = 0;
	virtual void Attrib_Pop() = 0;
	virtual void Attrib_Set(const CRC_Attributes& _Attrib) = 0;
	virtual void Attrib_Get(CRC_Attributes& _Attrib) = 0;
	virtual void Attrib_Lock(int _Mask) = 0;
	virtual void Attrib_LockFlags(int _Flags) = 0;
	virtual void Attrib_Enable(int _Flags) = 0;
	virtual void Attrib_Disable(int _Flags) = 0;
	virtual void Attrib_Switch(int _Flags) = 0;
	virtual void Attrib_ZCompare(int _Compare) = 0;
	virtual void Attrib_AlphaCompare(int _Compare, int _AlphaRef) = 0;
	virtual void Attrib_StencilFunction(int _Function, int _Ref, int _FuncMask) = 0;
	virtual void Attrib_StencilWriteMask(int _Mask) = 0;
	virtual void Attrib_StencilOp(int _Op1, int _Op2, int _Op3) = 0;
	virtual void Attrib_RasterMode(int _Mode) = 0;
	virtual void Attrib_SourceBlend(int _Blend) = 0;
	virtual void Attrib_DestBlend(int _Blend) = 0;
	virtual void Attrib_FogColor(CPixel32 _Color) = 0;
	virtual void Attrib_FogStart(fp32 _Start) = 0;
	virtual void Attrib_FogEnd(fp32 _End) = 0;
	virtual void Attrib_FogDensity(fp32 _Density) = 0;
	virtual void Attrib_PolygonOffset(fp32 _Scale, fp32 _Units) = 0;
	virtual void Attrib_Lights(const CRC_Light* _pLights, int _nLights) = 0;
	virtual void Attrib_TextureID(int _iTxt, int _TextureID) = 0;
	virtual void Attrib_TexEnvMode(int _iTxt, int _Mode) = 0;
	virtual void Attrib_TexEnvColor(int _iTxt, CPixel32 _Color) = 0;
	virtual void Attrib_TexGen(int _iTxt, int _Mode, fp32* _pU, fp32* _pV, fp32* _pW, fp32* _pQ) = 0;
	virtual void Attrib_TexGenU(int _iTxt, int _Mode, fp32* _pParams) = 0;
	virtual void Attrib_TexGenV(int _iTxt, int _Mode, fp32* _pParams) = 0;
	virtual void Attrib_TexGenW(int _iTxt, int _Mode, fp32* _pParams) = 0;
	virtual void Attrib_TexGenQ(int _iTxt, int _Mode, fp32* _pParams) = 0;

	// Global render state (R_FLG_*, CRC_GLOBALVAR_*).
	virtual void Attrib_GlobalEnable(int _Flags) = 0;
	virtual void Attrib_GlobalDisable(int _Flags) = 0;
	virtual void Attrib_GlobalSwitch(int _Flags) = 0;
	virtual void Attrib_GlobalSetVar(int _Var, int _Value) = 0;
	// _pValues holds as many floats as the variable has (four, or one for variable 3).
	virtual void Attrib_GlobalSetVarfv(int _Var, const fp32* _pValues) = 0;
	virtual int Attrib_GlobalGetVar(int _Var) = 0;
	virtual int Attrib_GlobalGetVarfv(int _Var, fp32* _pValues) = 0;

	// Matrices: the operations edit the current mode's matrix of the top entry.
	virtual void Matrix_SetMode(int _Mode) = 0;
	virtual void Matrix_Push() = 0;
	virtual void Matrix_Pop() = 0;
	virtual void Matrix_SetUnit() = 0;
	virtual void Matrix_Set(const CMat4Dfp32& _Matrix) = 0;
	virtual void Matrix_Get(CMat4Dfp32& _Matrix) = 0;
	// current = _Matrix x current.
	virtual void Matrix_Multiply(const CMat4Dfp32& _Matrix) = 0;
	// current = inverse(_Matrix) x current; _Matrix must be orthonormal.
	virtual void Matrix_MultiplyInverse(const CMat4Dfp32& _Matrix) = 0;
	virtual void Matrix_PushMultiply(const CMat4Dfp32& _Matrix) = 0;
	virtual void Matrix_PushMultiplyInverse(const CMat4Dfp32& _Matrix) = 0;
	// The skinning palette: _nMatrices matrices, not copied.
	virtual void Matrix_SetPalette(const CMat4Dfp32* _pMatrices, int _nMatrices) = 0;

	// User clip planes: a point is outside a plane when n . p + d < 0.
	virtual void Clip_Push() = 0;
	virtual void Clip_Pop() = 0;
	virtual void Clip_Clear() = 0;
	// _pTransform may be null. Without _bKeepSign the plane is negated (a plane of the
	// outside-positive convention of CRC_ClipVolume becomes outside-negative).
	virtual void Clip_AddPlane(const CPlane3Dfp32& _Plane, const CMat4Dfp32* _pTransform, bool _bKeepSign) = 0;
	virtual void Clip_AddVolume(const CRC_ClipVolume& _Volume, const CMat4Dfp32* _pTransform) = 0;

	// Geometry: the arrays the next draw reads. _bAllUsed non-zero says the draw uses
	// every vertex of the arrays.
	virtual void Geometry_VertexArray(const CVec3Dfp32* _pV, int _nVertices, int _bAllUsed) = 0;
	virtual void Geometry_NormalArray(const CVec3Dfp32* _pN) = 0;
	virtual void Geometry_TVertexArray(const CVec4Dfp32* _pTV, int _iTxt) = 0;
	virtual void Geometry_TVertexArray(const CVec3Dfp32* _pTV, int _iTxt) = 0;
	virtual void Geometry_TVertexArray(const CVec2Dfp32* _pTV, int _iTxt) = 0;
	virtual void Geometry_TVertexArray(const fp32* _pTV, int _iTxt, int _nComp) = 0;
	virtual void Geometry_ColorArray(const CPixel32* _pCol) = 0;
	virtual void Geometry_SpecularArray(const CPixel32* _pSpec) = 0;
	virtual void Geometry_MatrixIndexArray(const uint32* _pMI) = 0;
	virtual void Geometry_MatrixWeightArray(const fp32* _pMW, int _nComp) = 0;
	virtual void Geometry_Color(CPixel32 _Color) = 0;
	virtual void Geometry_VertexBuffer(int _VBID, int _bAllUsed) = 0;
	virtual void Geometry_VertexBuffer(const CRC_VertexBuffer& _VB, int _bAllUsed) = 0;
	virtual void Geometry_Clear() = 0;
	virtual void Geometry_PrecacheBegin() = 0;
	virtual void Geometry_PrecacheEnd() = 0;
	virtual void Geometry_Precache(int _VBID) = 0;
	virtual void Geometry_ClearPrecached() = 0;
	virtual void Geometry_SetIDPrecached(int _VBID) = 0;

	// Drawing with the current geometry, attributes and matrices.
	virtual void Render_IndexedTriangles(uint16* _pIndices, int _nTriangles) = 0;
	virtual void Render_IndexedTriangleStrip(uint16* _pIndices, int _nIndices) = 0;
	virtual void Render_IndexedWires(uint16* _pIndices, int _nIndices) = 0;
	virtual void Render_IndexedPolygon(uint16* _pIndices, int _nIndices) = 0;
	virtual void Render_IndexedPrimitives(uint16* _pPrimStream, int _nWords) = 0;
	virtual void Render_VertexBuffer(int _VBID, int _bAllUsed) = 0;
	virtual void Render_Wire(const CVec3Dfp32& _p0, const CVec3Dfp32& _p1, CPixel32 _Color) = 0;
	// _pIndices may be null (the vertices in order).
	virtual void Render_WireStrip(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color) = 0;
	virtual void Render_WireLoop(const CVec3Dfp32* _pV, const uint32* _pIndices, int _nCount, CPixel32 _Color) = 0;

	virtual void OcclusionQuery_Begin(int _QueryID) = 0;
	virtual void OcclusionQuery_End() = 0;
	virtual int OcclusionQuery_GetVisiblePixelCount(int _QueryID) = 0;
	// Visible pixels of a screen rectangle at depth _Depth.
	virtual int OcclusionQuery_Rect(int _QueryID, CRct _Rect, fp32 _Depth) = 0;
	// _pDepth holds _Width x _Height floats.
	virtual bool ReadDepthPixels(int _x, int _y, int _Width, int _Height, fp32* _pDepth) = 0;
};

typedef TPtr<CRenderContext> spCRenderContext;

#endif
