// CXR_FogState: the fog of one view, turned into render state and per-vertex data.
//
// Three kinds of fog:
// - depth fog: linear distance fog from the camera (start, end, colour, density),
//   written into the fog fields of an attribute block or of the render context;
// - traced fog: the fog volumes of a world, asked through the world's
//   CXR_FogInterface by tracing from the eye to points, and turned into colours or into
//   texture coordinates into the fog-table texture;
// - vertex (height) fog: fog that grows with the distance from the camera and with
//   the depth below a fog level, evaluated per vertex into colours, fog coordinates,
//   or texture coordinates and colours of a separate fog pass.
//
// Every view context owns one fog state and calls Create once with the engine; models
// and the surface renderer reach it through CXR_Engine::GetFogState. Per view:
// PrepareFrame -> DepthFog_Init / AddFogInterface / VertexFog_Init as the world asks ->
// SetTransform per model -> the evaluation calls of the renderers -> ClearAttribCache
// at the end of the view (the cached fog-pass blocks live in the manager's heap and
// must be forgotten before its next Begin). Main thread only.
//
// CXR_Model_FogVolume is the small model that hands a fog sphere to the view's fog
// state when it is rendered.
#ifndef XRFOGSTATE_H
#define XRFOGSTATE_H

#include "XRModel.h"
#include "MDA_Vector.h"

class CRC_Attributes;
class CRenderContext;
class CXR_Engine;
class CXR_VBManager;
class CXR_VertexBuffer;
class CXR_ViewContext;

// One fog sphere of the frame (kept, never drawn: see CXR_FogState::AddSphere).
class CXR_FogSphere
{
public:
	CVec3Dfp32 m_Pos;
	fp32 m_Radius = 0.0f;
	CPixel32 m_Color = 0;
	fp32 m_Param = 0.0f;
};

class CXR_FogState : public CReferenceCount
{
public:
	// The maths tables of the process (Create and PrepareFrame refresh it) and the
	// engine given to Create (not owned).
	CMathAccel* m_pMathAccel;
	CXR_Engine* m_pEngine;

	// Switches read from engine variables 8, 9 and 10 at PrepareFrame ("xr_zfog",
	// "xr_vfog", "xr_nhfog"); all on after construction.
	uint8 m_bDepthFogSwitch;
	uint8 m_bVertexFogSwitch;
	uint8 m_bFogSwitch3;

	// Work buffer of vertex fog: two 16-byte aligned float arrays of m_FogBufferCap
	// floats each in one byte buffer (distance terms, height terms). Only grows.
	TList_Vector<uint8> m_lFogBuffer;
	int m_FogBufferCap;
	fp32* m_pFogBuffer0;
	fp32* m_pFogBuffer1;

	// The fog interface of this frame (none until AddFogInterface) and the trace
	// context of the open trace bound (1 when none is open).
	CXR_FogInterface* m_pFogInterface;
	int m_TraceContext;

	// Fog table: the alpha channel of the first row of "SPECIAL_FOGTABLE"; length and
	// its reciprocal stay 0 when no table could be built.
	int32 m_FogTableLen;
	fp32 m_FogTableLenInv;
	TList_Vector<int32> m_lFogTable;

	// Texture IDs of the special fog textures, 0 = not found.
	int32 m_TextureID_FogTable;       // "SPECIAL_FOGTABLE"
	int32 m_TextureID_DepthFogTable;  // "SPECIAL_DEPTHFOGTABLE"
	int32 m_TextureID_LinearFogTable; // "SPECIAL_FOGTABLELINEAR"
	int32 m_TextureID_Black;          // "SPECIAL_000000"

	// Fog interfaces: the list's length is how many a frame may add; the count is how
	// many were added this frame.
	TList_Vector<CXR_FogInterface*> m_lpFogInterfaces;
	int32 m_nFogInterfaces;

	// Fog spheres; the list is sized to 6 each frame.
	TList_Vector<CXR_FogSphere> m_lFogSpheres;

	// Model transform (SetTransform) that brings traced and fogged points into world
	// space.
	int32 m_bTransformRotation;    // the upper 3x3 part is not the identity
	int32 m_bTransformTranslation; // no rotation and a translation that is not zero
	CMat4Dfp32 m_Transform;

	// Camera matrix; its fourth row is the eye.
	CMat4Dfp32 m_Camera;

	// Depth fog.
	uint8 m_bDepthFog;        // active (DepthFog_Init)
	fp32 m_DepthFogStart;     // 500.0
	fp32 m_DepthFogEnd;       // 2000.0
	fp32 m_DepthFogScale;     // 256 / (end - start)
	CPixel32 m_DepthFogColor; // 0xFF000000
	fp32 m_DepthFogDensity;   // 1.0, always in 0..1

	// Vertex fog. A point X with m_VertexFogPlane.n . X + m_VertexFogPlane.d > 0 lies on
	// the fogged side of the plane (the view context drops models wholly there).
	uint8 m_bVertexFog; // active (VertexFog_Init)
	CPixel32 m_VertexFogColor;
	fp32 m_VertexFogDistScale;   // D
	fp32 m_VertexFogHeightScale; // H
	fp32 m_VertexFogHeightRef;
	fp32 m_VertexFogLevel;
	CPlane3Dfp32 m_VertexFogPlane;
	int32 m_VertexFogCount; // vertices evaluated since VertexFog_Init

	// The cached fog-pass attribute blocks (in the manager's heap), one per pass kind
	// (first pass: z compare "equal", second: "lessequal").
	CRC_Attributes* m_pFogPassAttrib[2];

	// All switches on, no table, depth fog at its defaults, nothing active.
	CXR_FogState();

	// Stores the maths tables and the engine, looks up the four special textures
	// (each one missing warns on the console and in the log) and builds the fog table
	// from "SPECIAL_FOGTABLE". Throws CCException "No texture-context." when
	// "SYSTEM.TEXTURECONTEXT" is not registered.
	virtual void Create(CXR_Engine* _pEngine);
	// SetTextureParam(ID, 1, 1) on the linear, depth, fog-table and black textures.
	// Throws CCException "No texture-context." without a texture context.
	virtual void PrecacheTextures();
	// Makes both work arrays hold at least _nV floats (rounded up to 16; a regrow
	// takes twice that plus 16). Throws CCException "Internal error." when the size
	// overflows.
	virtual void InitFogBuffer(int _nV);
	virtual bool DepthFogEnable();  // depth fog active and its switch on
	virtual bool VertexFogEnable(); // vertex fog active and its switch on
	virtual bool GetFogFlag3();     // the third switch: non-homogeneous (vertex) fog
	virtual bool ReservedQueryA(int _Arg0, int _Arg1); // true
	virtual bool ReservedQueryB(int _Arg0, int _Arg1); // false
	// Starts a view: clears the attribute cache, reads the switches, turns depth and
	// vertex fog off, forgets the model transform's flags and the frame's interfaces,
	// resets depth fog to its defaults and takes the view context's camera (a null
	// view context keeps the camera). The clip plane is not used.
	virtual void PrepareFrame(CXR_ViewContext* _pVC, const CPlane3Dfp32& _ClipPlane);
	// Forgets both cached fog-pass attribute blocks.
	virtual void ClearAttribCache();
	// Fog spheres are not drawn: writes "Ignoring fog-sphere." to the console.
	virtual void AddSphere(const CVec3Dfp32& _Pos, fp32 _Radius, CPixel32 _Color, fp32 _Param);
	// Makes _pInterface the frame's fog interface unless the frame already has as many
	// as it may (one); returns the number added this frame. _Arg is not read.
	virtual int AddFogInterface(CXR_FogInterface* _pInterface, int _Arg = 0);
	// The model transform of the following traces and vertex fog; null = identity.
	virtual void SetTransform(const CMat4Dfp32* _pMat);
	virtual void SetCamera(const CMat4Dfp32& _Camera);
	// Opens and releases a trace bound of the frame's interface (nothing without one).
	virtual void TraceBound(const CBox3Dfp32& _Box);
	virtual void TraceBoundRelease();
	// Traced fog of _nV points (model space) into _pFog (room for _nV), turned into
	// fog-table coordinates _pTV (2 floats per point). With _bUseBox the 8 corners of
	// the points' box are traced and interpolated. True when any point has fog.
	virtual bool Trace_2(int _nV, const CVec3Dfp32* _pV, CPixel32* _pFog, CVec2Dfp32* _pTV, bool _bUseBox);
	// Traced fog of one point (model space); 0 without fog or without an interface.
	virtual CPixel32& Trace(CPixel32& _Fog, const CVec3Dfp32& _Pos);
	// Traces the 8 corners of _Box (CBox3Dfp32::GetVertices order) into _pFog (room
	// for 8); true when any corner has fog.
	virtual bool TraceBox(const CBox3Dfp32& _Box, CPixel32* _pFog);
	// Interpolates the 8 corner colours at the points (each multiplied by _pMat when
	// given) and converts the result with AlphaToFogCoord; always true.
	virtual bool InterpolateBox(const CBox3Dfp32& _Box, const CPixel32* _pBoxFog, int _nV, const CVec3Dfp32* _pV,
		CPixel32* _pFog, CVec2Dfp32* _pTV, const CMat4Dfp32* _pMat);
	// _Color with its alpha replaced through the fog table (unchanged with a table of
	// fewer than 2 entries).
	virtual CPixel32& ApplyFogTable(CPixel32& _Out, CPixel32 _Color);
	// Sets depth fog up; density is clamped to 0..1. Active (returns 1) when _Start is
	// below 100000.0 and _End lies beyond _Start; else inactive, returns 0.
	virtual int DepthFog_Init(fp32 _Start, fp32 _End, CPixel32 _Color, fp32 _Density);
	// Depth fog into an attribute block, distances scaled by _DistScale; fog colour 0
	// when _RasterModeTest is not -1 and the block's raster mode is 4, 5 or 8. Only
	// while DepthFogEnable.
	virtual void DepthFog_SetAttrib(CRC_Attributes* _pAttr, int _RasterModeTest, fp32 _DistScale);
	// The same on the render context's current attributes (density 1.0), then fog on.
	virtual void DepthFog_Set(CRenderContext* _pRC, int _Arg, int _RasterMode, fp32 _DistScale);
	// As DepthFog_SetAttrib and DepthFog_Set with fog colour 0.
	virtual void DepthFog_SetAttribBlack(CRC_Attributes* _pAttr, fp32 _DistScale);
	virtual void DepthFog_SetBlack(CRenderContext* _pRC, fp32 _DistScale);
	// Pushes the fog beyond everything (start end + 100000, density 0.0001, colour 0).
	virtual void DepthFog_SetAttribNone(CRC_Attributes* _pAttr, int _Arg = 0);
	// The attribute block of a fog pass (_bSecond: the second pass kind), taken from
	// the manager and cached until ClearAttribCache; null when the heap is full.
	virtual CRC_Attributes* GetFogPassAttrib(CXR_VBManager* _pVBM, bool _bSecond);
	// Sets vertex fog up from camera _Camera, distance scale _D, height scale _H,
	// colour and fog level. _D or _H of 0 leaves vertex fog off.
	virtual void VertexFog_Init(const CMat4Dfp32& _Camera, fp32 _D, fp32 _H, CPixel32 _Color, fp32 _Level);
	// Turns _pVB into a fog pass of the vertex fog (colours, fog-table coordinates and
	// attributes from the manager); false when no vertex is in reach of the fog or the
	// manager is out of memory.
	virtual bool VertexFog_EvalTex(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, bool _bSecond);
	// Vertex-fog colours of _nV points into _pFog (room for _nV); returns false. The
	// other arguments are not read.
	virtual bool VertexFog_Eval(int _nV, const CVec3Dfp32* _pV, const CVec3Dfp32* _pArg2, CPixel32* _pFog,
		int _Arg4 = 0, int _Arg5 = 0);
	// Fog values (fog x 1000 per vertex, from the manager) of _pVB's vertices; null
	// when none is in reach of the fog or the manager is out of memory.
	virtual fp32* VertexFog_EvalCoord(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB);
	// Not supported: always throws CCException "Unsupported.".
	virtual void VertexFog_SetFogCoord(CRC_Attributes* _pAttr = nullptr);
	// Moves each colour's alpha into a fog-table coordinate (alpha becomes 255);
	// returns the OR of the alphas.
	virtual int AlphaToFogCoord(int _nV, CPixel32* _pFog, CVec2Dfp32* _pTV);
	virtual void ReservedOp(int _Arg0, int _Arg1); // nothing

	// The trilinear interpolation of InterpolateBox, without the conversion.
	void InterpolateFogBox(const CMat4Dfp32* _pMat, const CBox3Dfp32& _Box, const CPixel32* _pBoxFog, int _nV,
		const CVec3Dfp32* _pV, CPixel32* _pFog);
	// The vertex-fog distance value l of _nV points (model space, brought into world
	// space by the model transform; through the index list _piV when it is given) into
	// m_pFogBuffer1[0.._nV - 1]; the fog is VertexFog_Amount(l). Call InitFogBuffer(_nV)
	// first.
	void VertexFog_EvalL(int _nV, const CVec3Dfp32* _pV, const uint16* _piV);
	// The fog amount 0..1 of distance value _l: clamp((l - 0.25) x 1.5, 0, 1).
	static fp32 VertexFog_Amount(fp32 _l)
	{
		const fp32 t = (_l - 0.25f) * 1.5f;
		return (t < 0.0f) ? 0.0f : (t > 1.0f) ? 1.0f : t;
	}
};

// ---------------------------------------------------------------------------------
// CXR_Model_FogVolume: a fog sphere placed in the world. Its animation state gives the
// radius (low byte of the first animation ID x 16), a parameter (signed high byte x
// 1/16) and the colour (the second ID as RGBA 4:4:4:4); when the sphere can be seen it
// goes to the engine's fog state through AddSphere. Created by class name
// ("CXR_Model_FogVolume").
// ---------------------------------------------------------------------------------
class CXR_Model_FogVolume : public CXR_Model
{
	MRTC_DECLARE;

public:
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override; // 384.0
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override; // all zero
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
};

#endif
