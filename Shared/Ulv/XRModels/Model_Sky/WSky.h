// The sky of a world: a sky track (a registry-text file of layers, each an animated
// sequence of keys) and CXR_Model_Sky, which draws the track's layers around the eye.
//
// A track file holds a node "skytrack" whose "skylayer" children are the layers; each
// layer has a value TYPE and "key" children whose values set the key's members. A key
// lists only what changes: it starts from the key before it. CSkyLayer::Eval gives the
// key blended between two neighbours at any time, the track looping over the sum of
// the key durations.
//
// CXR_Model_Sky is created from "<track path>,<parameters>" (a custom-model-file
// resource "CMF:Sky:<file>"): it reads the track and the surface script beside it
// (Skies\Sky_Default.xrg uses Skies\Surf_Sky_Default.xtx). Per view the engine and the
// world models drive it through its CXR_SkyInterface: Sky_PrepareFrame, any number of
// Sky_ExpandFrustrum calls with the visible sky polygons, optionally Sky_OpenFrustrum,
// then PreRender (fog colour and light colour layers) and OnRender (cloud planes,
// environment boxes and image boxes, drawn only inside the visible part of each of the
// six faces of a cube around the eye). Main thread only.
//
// Reading is safe on untrusted files: a fault is a CCException naming the file. A layer
// that has no keys, or whose keys last no time, is dropped with a warning when read.
#ifndef WSKY_H
#define WSKY_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "MRTC_Str.h"
#include "XRModel.h"

class CRegistry;
class CXR_FogState;
class CXW_Surface;
class CXW_SurfaceKeyFrame;

// Layer types (TYPE of a "skylayer"; a number may be given instead of the name).
enum
{
	SKYLAYER_VOID = 0,
	SKYLAYER_SKY = 1,        // a flat textured cloud plane
	SKYLAYER_ENVBOX = 2,     // an environment box of one tiled surface
	SKYLAYER_SPRITE = 3,     // read, never drawn
	SKYLAYER_FOGCOLOR = 4,   // the view's fog colour
	SKYLAYER_LIGHTSTATE = 5, // the colour of one light of the view
	SKYLAYER_BOX = 6,        // an image box: one surface frame per cube face
};

// Flags of an environment-box key.
enum
{
	SKYENVBOX_HALF = 0x1,       // no bottom face; the box ends at the eye's height
	SKYENVBOX_UPSIDEDOWN = 0x4, // turned upside down
};

// ---------------------------------------------------------------------------------
// CSkyLayerKey: one key of a layer, copied by value (the surface is shared).
// ---------------------------------------------------------------------------------
class CSkyLayerKey
{
public:
	int32 m_Flags;            // "FLAGS", layer-type specific
	fp32 m_Duration;          // "DURATION", seconds
	CStr m_SurfaceName;       // "SURFACE", a surface of the sky's list
	int32 m_iSurface;         // its index in that list, -1 when not bound
	TPtr<CXW_Surface> m_spSurface; // the bound surface, or null
	CPixel32 m_Color[4];      // "COLOR", "COLOR2", "COLOR3", "COLOR4"; alpha 0 of the first switches the key off
	CVec3Dfp32 m_Pos;         // "POS"
	fp32 m_Params[4];         // "PARAMS", layer-type specific
	fp32 m_DepthFogScale;     // "DEPTHFOGSCALE", fog-distance scale of the image box
	fp32 m_Priority;          // "PRIORITY", render priority

	// Flags 0, duration 1, no surface (index -1), white colours, position and
	// parameters 0, depth-fog scale 1, priority 0.
	CSkyLayerKey();

	// Sets the members named by the node's values (names compared exactly); the others
	// keep their values. Safe on any node.
	void ReadFromScript(const CRegistry* _pKey);
};

// ---------------------------------------------------------------------------------
// CSkyLayer: the keys of one layer.
// ---------------------------------------------------------------------------------
class CSkyLayer : public CReferenceCount
{
	MRTC_DECLARE;

public:
	int32 m_Type;             // SKYLAYER_*, -1 for an unknown name
	fp32 m_TotalDuration;     // sum of the key durations, in key order, single precision
	TList_Vector<CSkyLayerKey> m_lKeys;

	CSkyLayer();

	// Reads TYPE and the "key" children (names compared without regard to case); each
	// key starts from the values of the key before it.
	void ReadFromScript(const CRegistry* _pLayer);
	// The key at _Time, looping over the total duration (a negative time counts back
	// from the end): the first key whose interval holds the time, its colours, position
	// and parameters blended towards the next key (the last blends into the first).
	// A layer without keys, or of no positive total duration, gives _Out unchanged.
	void Eval(fp32 _Time, CSkyLayerKey& _Out) const;
	// Binds the surface name of every key to _lspSurfaces (case ignored) and
	// initialises the textures of the surfaces found.
	void InitSurfaces(TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces);
	// Precaches the textures of the bound surfaces for the engine's surface options.
	void Precache(CXR_Engine* _pEngine);
};

// ---------------------------------------------------------------------------------
// CSkySurface: a sky track, its layers in file order.
// ---------------------------------------------------------------------------------
class CSkySurface : public CReferenceCount
{
	MRTC_DECLARE;

public:
	TList_Vector<TPtr<CSkyLayer>> m_lspLayers;

	// Reads the track file _pPath and appends its layers. CCException "Registry did not
	// contain a skytrack. (<path>)" without a "skytrack" node; the registry reader's
	// errors pass through. A layer without keys or duration is dropped with
	// "WARNING: (CSkySurface::Create) Layer %d has no keys or no duration, dropped.
	// (<path>)" on the console and the system log.
	void ReadFromScript(const char* _pPath);
	void InitSurfaces(TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces);
	void Precache(CXR_Engine* _pEngine);
};

// ---------------------------------------------------------------------------------
// CXR_Model_Sky
// ---------------------------------------------------------------------------------
class CXR_Model_Sky : public CXR_Model, public CXR_SkyInterface
{
	MRTC_DECLARE;

public:
	enum
	{
		SKY_NUMFACES = 6,
		SKY_MAXPOINTS = 16, // points of a visible face polygon; one more cut plane
	};

	// One face of the cube around the eye, seen along +x in face space.
	class CSky_Face
	{
	public:
		fp32 m_Rect[4];             // visible rectangle x0, y0, x1, y1 in (y / x, z / x); empty when x0 > x1
		CPlane3Dfp32 m_Planes[4];   // the face's 90-degree frustum in sky space (inside: distance >= 0)
		CMat4Dfp32 m_Mat;           // face space to sky space
		CMat4Dfp32 m_InvMat;
	};

	// What the sky keeps per engine view-context depth.
	class CSky_ViewContext
	{
	public:
		CMat4Dfp32 m_EyeTrans;      // unit matrix translated to the view's camera position
		CMat4Dfp32 m_InvEyeTrans;
		CMat4Dfp32 m_SkyToView;     // eye translation x inverse camera
		int32 m_nFaces;             // 6
		CSky_Face m_lFaces[SKY_NUMFACES];

		// The six faces: 0-3 turned about z by quarter turns, 4 and 5 about y by +0.25
		// and -0.25; rectangles empty; the eye matrices unit.
		CSky_ViewContext();
	};

	// Per frame (null outside PreRender and OnRender).
	CRenderContext* m_pRC;
	CXR_Engine* m_pEngine;
	CXR_FogState* m_pFogState;
	const CXR_AnimStateRec* m_pAnimState;
	int32 m_Mode;               // second animation id (PreRender), its low byte (OnRender); layers only when 0
	const CMat4Dfp32* m_pVBMViewMat; // the sky view matrix in the frame's heap
	CMat4Dfp32 m_SkyViewMat;    // the view rotation
	CMat4Dfp32 m_InvSkyViewMat;
	CMat4Dfp32 m_CameraMat;     // inverse of PreRender's view matrix
	CVec3Dfp32 m_SkyEye;        // the eye in sky space
	fp32 m_PlaneScale;          // scale about the eye of Sky_RenderPoly_Surface

	TPtr<CSkySurface> m_spTrack;
	TList_Vector<TPtr<CXW_Surface>> m_lspSurfaces;
	TPtr<CXW_SurfaceKeyFrame> m_spKeyFrame; // scratch of the surfaces' GetFrame
	TList_Vector<CSky_ViewContext> m_lViewContexts;

	CXR_Model_Sky();
	~CXR_Model_Sky() override;

	// "<track path>[,...]": reads the track and the surface script beside it. An empty
	// path warns and leaves the sky without a track. CCException "No system." without
	// the object "SYSTEM"; the readers' errors pass through.
	using CXR_Model::Create;
	void Create(const char* _pParam) override;
	// The second animation id minus 1 (the render pass); -1 without a state.
	int GetModelValue(CXR_AnimStateRec* _pAnimState) override;
	fp32 GetBound_Sphere(const CXR_AnimStateRec* _pAnimState = nullptr) override;
	void GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec* _pAnimState = nullptr) override;
	// The fog-colour and light-state layers, when the second animation id is 0.
	void PreRender(CXR_Engine* _pEngine, CXR_ViewClipInterface* _pViewClip, CXR_AnimStateRec* _pAnimState,
		const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int _Flags) override;
	// Draws the sky layers inside the visible face rectangles (all of every face unless
	// bit 1 of the first animation id is set).
	void OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager* _pVBM, CXR_ViewClipInterface* _pViewClip,
		TPtr<CXR_WorldLightState> _spWLS, CXR_AnimStateRec* _pAnimState, const CMat4Dfp32& _WMat,
		const CMat4Dfp32& _VMat, int _Flags) override;
	void OnPrecache(CXR_Engine* _pEngine) override;
	CXR_SkyInterface* Sky_GetInterface() override;

	// CXR_SkyInterface.
	void Sky_PrepareFrame(CXR_Engine* _pEngine) override;
	void Sky_ClearFrustrum(CXR_Engine* _pEngine) override;
	void Sky_OpenFrustrum(CXR_Engine* _pEngine) override;
	void Sky_ExpandFrustrum(CXR_Engine* _pEngine, const CMat4Dfp32& _Pos, const CMat4Dfp32& _VMat,
		const CVec3Dfp32* _pV, int _nV) override;

	// The record of the engine's current view-context depth, grown on demand.
	CSky_ViewContext& GetViewContext(CXR_Engine* _pEngine);

	// The steps of PreRender and OnRender (per-frame members set).
	void PreRenderSky(CSkySurface* _pTrack, fp32 _Time);
	void RenderSky(const CVec3Dfp32* _pV, const int* _piV, int _nV, CSkySurface* _pTrack, fp32 _Time);
	void Sky_Plane(const CPlane3Dfp32* _pPlanes, int _nPlanes, const CSkyLayerKey& _Key);
	void Sky_Cube(const CPlane3Dfp32* _pPlanes, int _nPlanes, const CSkyLayerKey& _Key);
	void RenderSkyBox(const CPlane3Dfp32* _pPlanes, int _nPlanes, const CSkyLayerKey& _Key);
	void Sky_RenderPoly_Surface(const CPlane3Dfp32* _pPlanes, int _nPlanes, const CVec3Dfp32* _pV,
		const CVec2Dfp32* _pTV, int _nV, fp32 _Priority, const CSkyLayerKey& _Key);

private:
	CXR_VBManager* m_pVBM; // per frame (OnRender)

	// The engine's surface variant of the key's surface, null when it has none.
	CXW_Surface* KeySurface(const CSkyLayerKey& _Key) const;
	void ClearFrame();
};

// Copies the points of the closed polygon _pV (_nV) that are not colinear with their
// neighbours (|(next - cur) x (cur - prev)|^2 > 0.01) to _pOut, in order; returns their
// number. _pOut has room for _nV points.
int RemoveColinearPoints(const CVec3Dfp32* _pV, int _nV, CVec3Dfp32* _pOut);

#endif
