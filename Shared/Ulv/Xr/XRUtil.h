// Static builders of camera-facing and debug geometry into vertex-buffer records, with
// memory from the frame's vertex-buffer manager: particles and point particles over
// shared index and texture-coordinate tables, wire markers (box, sphere, star),
// surfaces of revolution and environment-map coordinates. Callers attach attributes
// and a surface and add the record to the manager. Main thread only: the shared
// tables are built once on first use and never changed.
#ifndef XRUTIL_H
#define XRUTIL_H

#include "MMath.h"

class CRenderContext;
class CXR_VBManager;
class CXR_VertexBuffer;

// A particle: view-facing quad or triangle at a position, turned by an angle (turns).
class CXR_Particle2
{
public:
	CVec3Dfp32 m_Pos;
	fp32 m_Angle;
	fp32 m_Size;
	CPixel32 m_Color;
};

// A point particle: position and colour; the size is the call's.
class CXR_Particle3
{
public:
	CVec3Dfp32 m_Pos;
	CPixel32 m_Color;
};

// A beam: from m_Pos to m_Pos + m_Dir, m_Width wide, colours at both ends.
class CXR_Beam
{
public:
	CVec3Dfp32 m_Pos;
	CVec3Dfp32 m_Dir;
	fp32 m_Width;
	CPixel32 m_Color0;
	CPixel32 m_Color1;
};

// A point of a band: its alpha also makes gaps in Render_BeamStrip.
class CXR_BeamStrip
{
public:
	CVec3Dfp32 m_Pos;
	CPixel32 m_Color;
	fp32 m_Width;
	fp32 m_TextureYOfs;
	uint32 m_Flags; // CXR_BEAMFLAGS_*
};

enum
{
	CXR_BEAMFLAGS_BEGINCHAIN = 2, // Render_Beams: a band ends before this point
};

// One row of a ribbon: a point on each rail with its colour.
class CXR_Ribbon
{
public:
	CVec3Dfp32 m_Pos0;
	CVec3Dfp32 m_Pos1;
	CPixel32 m_Color0;
	CPixel32 m_Color1;
	fp32 m_TextureYOfs;
};

// Flags of the band builders.
enum
{
	CXR_BEAMFLAGS_EDGEFADE = 0x1, // Render_BeamStrip, Render_Beams: fade where seen end-on
	CXR_BEAMFLAGS_TEXFROMOFFSET = 0x4, // Render_Beams: texture v = the point index
	CXR_RIBBONFLAGS_2 = 0x1, // Render_Ribbon subdivisions across: 2, 4 or 8
	CXR_RIBBONFLAGS_4 = 0x2,
	CXR_RIBBONFLAGS_8 = 0x4,
};

// Flags of Render_Particles and Render_PointParticles.
enum
{
	CXR_PARTICLETYPE_QUAD = 0,
	CXR_PARTICLETYPE_TRIANGLE = 1,
	CXR_PARTICLETYPE_COLORONLY = 3, // the record gets only its colour array
	CXR_PARTICLETYPE_TYPEMASK = 3,
	CXR_PARTICLETYPE_NOPRIMITIVES = 4, // arrays and colours only; vertices and primitives left alone
	CXR_PARTICLETYPE_ANGLE = 8,        // Render_Particles: turn each particle by its angle
};

enum
{
	CXR_UTIL_MAXPARTICLES = 512,
	CXR_UTIL_MAXBEAMS = 256,
};

// ----- multi-layer surface rendering (XRUtil_RenderSurface.cpp) -----
class CRC_Light;
class CXR_Engine;
class CXW_Surface;
class CXW_SurfaceKeyFrame;

// Flags of CXR_Util::Render_Surface; only the low 16 bits are read.
enum
{
	RENDERSURFACE_SEPARATELIGHTING = 0x0001, // a lit layer gets a lighting pass of its own below it; no fog in the pass
	RENDERSURFACE_NOLIGHTING = 0x0004,       // lit layers drawn in their constant colour
	RENDERSURFACE_NODETAIL = 0x0008,         // "detail" layers skipped
	RENDERSURFACE_M2WISM2V = 0x0020,         // the model-to-world matrix is the model-to-view matrix
	RENDERSURFACE_W2VISM2V = 0x0040,         // the world-to-view matrix is the model-to-view matrix
	RENDERSURFACE_M2VALLOCATED = 0x0080,     // the model-to-view matrix is in manager memory: used as it is
	RENDERSURFACE_VERTEXFOG = 0x0200,        // vertex fog may be applied
	RENDERSURFACE_LIGHTINGMULTIPLY = 0x0800, // a lit layer becomes a plain "mul" pass
	RENDERSURFACE_MODULATECOLOR = 0x1000,    // layer colours modulated by CXR_RenderSurfExtParam::m_Color
};

// The per-call textures, colour and lights of Render_Surface. Layers whose texture is
// a placeholder (XW_SURFTEX_*) draw with the texture given here; the lights are not
// owned and must live until the manager has drawn the frame.
class CXR_RenderSurfExtParam
{
public:
	int32 m_TextureIDLightMap;      // "$LIGHTMAP"; 0 = no light map
	int32 m_TextureIDReflectionMap; // "$REFLECTIONMAP"
	int32 m_TextureIDRefractionMap; // "$REFRACTIONMAP"
	fp32 m_DepthFogScale;           // scales the depth-fog start and end distances
	int32 m_TextureID[4];           // "$TEXTUREMAP0" to "$TEXTUREMAP3"
	CPixel32 m_Color;               // RENDERSURFACE_MODULATECOLOR
	const CRC_Light* m_pLights;     // lights of lit layers; null = none
	int32 m_nLights;

	// No textures, fog scale 1, white, no lights.
	CXR_RenderSurfExtParam();
};

class CXR_Util
{
public:
	// Turns the key frame _pKey of _pSurf and the geometry chain _pVB into render passes
	// added to _pVBM (one chain of records per pass, at _BasePriority + n x
	// _PriorityOffset): grouped layers share a multitexture pass, lighting goes into a
	// pass or a pass of its own, layer operations run their operators on the pass, and
	// the engine's fog is applied in the pass or by extra passes. _pEngine and the three
	// matrices may be null (RENDERSURFACE_* say how they combine), _pParams too. The
	// caller's records are read, never changed. False when the manager's heap runs
	// out (passes added before stay), an operator fails, or under fog the last layer
	// is grouped with nothing; CCException without a surface context, or without a
	// vertex-buffer context when stored geometry must be copied out.
	static bool Render_Surface(int _Flags, CXW_Surface* _pSurf, CXW_SurfaceKeyFrame* _pKey, CXR_Engine* _pEngine,
		CXR_VBManager* _pVBM, const CMat4Dfp32* _pModel2World, const CMat4Dfp32* _pWorld2View,
		const CMat4Dfp32* _pModel2View, CXR_VertexBuffer* _pVB, fp32 _BasePriority, fp32 _PriorityOffset,
		const CXR_RenderSurfExtParam* _pParams = nullptr);

	// The shared tables (quads, triangles, beam quads, strip segments): built once.
	static void InitTables();
	// Texture coordinates (2 floats per vertex) and indices of the tables.
	static fp32* QuadTexCoords();
	static uint16* QuadIndices();
	static fp32* TriangleTexCoords();
	static uint16* TriangleIndices();
	static fp32* BeamQuadTexCoords();
	static uint16* BeamQuadIndices();
	static fp32* StripTexCoords();
	static uint16* StripIndices();

	// Sine and cosine of _Radians from the 256-entry sine table: the angle x 65536 /
	// 2 pi truncated, the high byte of its low 16 bits the entry, the low byte
	// interpolating to the next; the cosine 64 entries further on.
	static void SinCos(fp32 _Radians, fp32& _Sin, fp32& _Cos);

	// _nParticles (1-512) view-facing particles of _pParticles (the _piParticles
	// entries when given) into _pVB, in view space by _WMat. _pAxes (may be null) gives
	// the corner axes by its second and third rows. False (the record unusable) for a
	// bad count or a full manager.
	static bool Render_Particles(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
		const CXR_Particle2* _pParticles, int _nParticles, const CMat4Dfp32* _pAxes = nullptr, int _Flags = 0,
		const uint32* _piParticles = nullptr);
	// Point particles of one size; as Render_Particles (no angles).
	static bool Render_PointParticles(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
		const CXR_Particle3* _pParticles, int _nParticles, fp32 _Size, const CMat4Dfp32* _pAxes = nullptr, int _Flags = 0);

	// Flares (1-512) as view-facing quads, by _WMat into view space: drawn just behind
	// the front plane unless _bKeepInSpace, alpha fading to 0 at _FadeDist (0: no fade).
	// The record's pre-render step then fades each flare by how much of a _SampleSize
	// square (1-10 pixels) at its centre the depth buffer shows, _DepthBias nearer.
	// False without occlusion queries or depth read-back, for a bad count, a full
	// manager, or when no flare is in range.
	static bool Render_Flares(CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
		const CXR_Particle2* _pFlares, int _nFlares, fp32 _FadeDist, fp32 _DepthBias, int _SampleSize,
		bool _bKeepInSpace = false);
	// The pre-render step Render_Flares sets (_pContext is its flare data): drops the
	// hidden flares and fades the others by their visible share.
	static void Render_FlaresPreRender(CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, void* _pContext);

	// Independent beams (1-256), one quad each, in _WMat's rotated frame; the record's
	// matrix is the translation of _WMat followed by _Camera.
	static bool Render_BeamQuads(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _Camera, const CXR_Beam* _pBeams, int _nBeams, int _Unused = 0);
	// One band along _nPoints (1-255) points as a triangle list, gaps where two
	// neighbours are transparent; false when no segment is drawn.
	static bool Render_BeamStrip(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _Camera, const CXR_BeamStrip* _pPoints, int _nPoints, int _Flags = 0);
	// Bands along the points (1-255), transformed by _Mat0 x _Mat1, as triangle strips of a
	// primitive stream; a point with CXR_BEAMFLAGS_BEGINCHAIN starts a new band. A band
	// of more than 126 points is split into strips that share the joint's vertices (a
	// strip entry's length has 8 bits). False when no vertex is emitted.
	static bool Render_Beams(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _Mat0,
		const CMat4Dfp32& _Mat1, const CXR_BeamStrip* _pPoints, int _nPoints, int _Flags = 0);
	// A band between two rails of _nRows (3-255) rows, subdivided across by the flags;
	// the record's matrix is _Mat0 x _Mat1.
	static bool Render_Ribbon(CXR_VBManager* _pVBM, CXR_VertexBuffer* _pVB, const CMat4Dfp32& _Mat0,
		const CMat4Dfp32& _Mat1, const CXR_Ribbon* _pRows, int _nRows, int _Flags = 0);

	// Wire markers: records of their own attribute block (raster mode 0, constant
	// colour _Color), transformed by _Mat; null when the manager is full.
	static CXR_VertexBuffer* CreateBoxVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, const CBox3Dfp32& _Box, CPixel32 _Color);
	static CXR_VertexBuffer* CreateSphereVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, fp32 _Radius, CPixel32 _Color);
	static CXR_VertexBuffer* CreateStarVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, fp32 _Radius, CPixel32 _Color);

	// Debug views of _pSrc, each added to the manager: flag 0x1 its vertices as dots
	// (at most 512), 0x8 its unit-0 texture coordinates as red and green, 0x2 its
	// triangles as wires of _Color. Returns the last record added, or null.
	static CXR_VertexBuffer* CreateDebugVB(CXR_VBManager* _pVBM, const CXR_VertexBuffer* _pSrc, int _Flags, CPixel32 _Color);

	// A surface of revolution about z of _nPoints profile points in _nSegments (a
	// fraction gives a partial last column; the count is rounded up) plus the seam
	// column. _Mapping 0: untransformed vertices, cylinder coordinates; 1: vertices by
	// _Mat and a disc mapping of radius _MappingRadius. Null for fewer than 2 points,
	// no segment, or a full manager.
	static CXR_VertexBuffer* CreateRevolvedVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat, const CVec3Dfp32* _pPoints,
		int _nPoints, fp32 _nSegments, CPixel32 _Color, int _Mapping = 0, fp32 _MappingRadius = 1.0f);
	// Mode 0 with a colour per vertex repeating the points' colours in every column.
	static CXR_VertexBuffer* CreateRevolvedColouredVB(CXR_VBManager* _pVBM, const CMat4Dfp32& _Mat,
		const CVec3Dfp32* _pPoints, const CPixel32* _pColors, int _nPoints, fp32 _nSegments, CPixel32 _Color);

	// Environment-map coordinates of the view vector mirrored at each vertex's normal,
	// seen from _Eye; through _piV (_nV entries) when given, else vertices 0 to _nV - 1.
	// Written at each vertex's index of _pTV.
	static void CalcEnvMapCoords(const CVec3Dfp32& _Eye, int _nV, const uint16* _piV, const CVec3Dfp32* _pN,
		const CVec3Dfp32* _pV, CVec2Dfp32* _pTV);

	// Adds _Offset to the first two coordinates of every vertex of unit _iTxt.
	static void TranslateTexCoords(CXR_VertexBuffer* _pVB, const CVec2Dfp32& _Offset, int _iTxt);
};

#endif
