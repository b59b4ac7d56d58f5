// CXR_Model_FogVolume: a fog sphere placed in the world, handed to the view's fog state.
#include "XRFogState.h"

#include "XRAnimState.h"
#include "XREngine.h"
#include "Raster/MImage.h"
#include "Raster/MRC_ClipVolume.h"

MRTC_IMPLEMENT_DYNAMIC_FLAGS(CXR_Model_FogVolume, CReferenceCount, 0x100);

fp32 CXR_Model_FogVolume::GetBound_Sphere(const CXR_AnimStateRec*)
{
	return 384.0f;
}

void CXR_Model_FogVolume::GetBound_Box(CBox3Dfp32& _Box, const CXR_AnimStateRec*)
{
	_Box.m_Min = CVec3Dfp32(0.0f, 0.0f, 0.0f);
	_Box.m_Max = CVec3Dfp32(0.0f, 0.0f, 0.0f);
}

void CXR_Model_FogVolume::OnRender(CXR_Engine* _pEngine, CRenderContext* _pRC, CXR_VBManager*,
	CXR_ViewClipInterface* _pViewClip, TPtr<CXR_WorldLightState>, CXR_AnimStateRec* _pAnimState,
	const CMat4Dfp32& _WMat, const CMat4Dfp32& _VMat, int)
{
	if (!_pRC || !_pEngine || !_pAnimState)
		return;
	CXR_FogState* pFog = _pEngine->GetFogState();
	if (!pFog)
		return;

	// Radius in units of 16, a signed parameter in units of 1/16, a 4:4:4:4 colour.
	const uint16 Anim0 = uint16(_pAnimState->m_Anim0);
	const fp32 Radius = fp32(Anim0 & 0xff) * 16.0f;
	const fp32 Param = fp32(int8(Anim0 >> 8)) * 0.0625f;
	const CPixel32 Color = CImage::ConvFromRGBA4444(uint16(_pAnimState->m_Anim1));
	const CVec3Dfp32 Pos = _WMat.GetRow(3);

	if (_pViewClip)
	{
		if (!_pViewClip->View_GetClip_Sphere(Pos, Radius, 0, 0, nullptr, nullptr))
			return;
		// The centre in view space (the model's origin through world and view
		// matrices) against the view's clip planes.
		CXR_ViewContext* pVC = _pEngine->GetVC();
		if (pVC)
		{
			CMat4Dfp32 WV;
			_WMat.Multiply(_VMat, WV);
			const CVec3Dfp32 Centre = WV.GetRow(3);
			const CRC_ClipVolume& Clip = pVC->GetViewClipVolume();
			for (int i = 0; i < Clip.m_nPlanes; i++)
				if (Clip.m_Planes[i].n.Dot(Centre) + Clip.m_Planes[i].d > Radius)
					return;
		}
	}
	pFog->AddSphere(Pos, Radius, Color, Param);
}
