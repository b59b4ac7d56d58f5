// Radiosity: bounced light for the light maps of a compiled world. For every light-map
// texel of every lit face the world is rendered, as the game draws it with the current
// light maps, into a 64 x 64 view with a 150 degree field of view from one unit in
// front of the texel along its smoothed normal; the view is multiplied by the weighting
// mask "LIGHT_PHONG2", averaged, scaled and blended into the texel. One pass spreads
// light one bounce further. The face walk is CXR_BSP_Model::Radiosity_LightFaces and
// Radiosity_LightFace (XWBSP_Radiosity.cpp).
//
// A CXW_RadContext lives for one pass of the world compiler's radiosity build: Init
// binds it to the pass's game context (whose first client draws the world) and to the
// display context whose render context draws the samples. Main thread only.
#ifndef XWBSP_RADIOSITY_H
#define XWBSP_RADIOSITY_H

#include "MDA_Vector.h"
#include "MMath.h"
#include "Mrtc.h"

class CDisplayContext;
class CGameContext;
class CImage;
class CRenderContext;
class CRC_Util2D;
class CTextureContainer_Plain;
class CXR_BSP_Model;

enum
{
	XW_RADIOSITY_VIEWSIZE = 64, // a sample is a view of 64 x 64 pixels
	XW_RADIOSITY_FRONTVIEW = 4, // the one hemicube view rendered: straight ahead
	XW_RADIOSITY_PRESENTEVERY = 101, // the frame is shown once every this many samples
	XW_RADIOSITY_MASKSIZE = 64,  // "LIGHT_PHONG2" is generated at this size
};

// Scale from the mean of a masked view (0-255 a channel) to incoming light.
constexpr fp64 XW_RADIOSITY_SCALE = 9.589172382258802;

class CXW_RadContext : public CReferenceCount
{
public:
	CGameContext* m_pGameContext;       // not owned; its first client draws the world
	CDisplayContext* m_pDisplayContext; // not owned; its render context draws the samples
	TPtr<CImage> m_spImage;             // the sample read back, 24-bit blue-green-red
	TPtr<CRC_Util2D> m_spUtil2D;        // draws the weighting mask
	int32 m_nSamples;                   // samples since the frame was last shown
	int32 m_iPass;                      // the pass number: weights the blend

	CXW_RadContext();
	~CXW_RadContext();

	// Keeps both contexts, creates the sample image at the size of the display
	// context's frame (24-bit, so Blt converts any frame format) and zeroes the sample
	// counter. Registers the generated mask "LIGHT_PHONG2" (a cosine falloff from the
	// centre, white in the middle, black at and beyond the edge) when the texture
	// context has no texture of that name. Raises "No display context." for a null
	// display context and "No frame buffer." when it has no frame to read back.
	virtual void Init(CGameContext* _pGameContext, CDisplayContext* _pDisplayContext);
	// The light arriving at _Pos from the half-space _Dir faces: the masked 64 x 64 view
	// (or the image's own size when smaller) averaged per channel and multiplied by
	// XW_RADIOSITY_SCALE, as red, green, blue into *_pOut, which is returned. The display
	// context presents its frame after every 101st sample. Raises "No RC." without a
	// render context, "Failed to lock." when the sample image cannot be locked, and
	// "No client." when the game context has no client to draw the world.
	virtual CVec3Dfp32* RenderHemicubeSample(CVec3Dfp32* _pOut, CVec3Dfp64 _Pos, CVec3Dfp64 _Dir);

	// One radiosity pass over a world's BSP models (the world model first), as the
	// world compiler's radiosity build runs it once the pass's game context has its
	// client ready: Init with both contexts, the pass number stored, one sample at the
	// origin along +z whose result is dropped, then Radiosity_LightFaces of every model
	// in order. Merging the refined maps is the caller's.
	virtual void LightWorld(CGameContext* _pGameContext, CDisplayContext* _pDisplayContext, int _iPass,
		const TList_Vector<TPtr<CXR_BSP_Model>>& _lspModels);

	// The camera of a sample: row 2 the direction, rows 0 and 1 made orthonormal to it
	// from (1, 0, 0) when |direction.x| < 0.1, else from (0, 0, 1), with (0, 1, 0); the
	// camera one unit in front of _Pos along _Dir. Only the front view (4) exists; another
	// view raises a CCException naming it.
	static void GetHemicubeViewMatrix(int _iView, const CVec3Dfp32& _Pos, const CVec3Dfp32& _Dir, CMat4Dfp32* _pOut);
	// A unit vector perpendicular to _v: (1, 0, 0) x _v when |_v.x| < 0.1, else
	// (0, 0, 1) x _v, normalised. A zero vector gives the zero vector.
	static void Radiosity_GetPerpendicular(const CVec3Dfp64& _v, CVec3Dfp64* _pOut);

protected:
	// Draws the world of the game context's first client from _Camera into the render
	// context. Raises "No client." when the game context has none.
	virtual void RenderWorld(CRenderContext* _pRC, const CMat4Dfp32& _Camera);

private:
	TPtr<CTextureContainer_Plain> m_spMaskTextures; // "LIGHT_PHONG2" when generated here
	void RegisterMask();
};

#endif
