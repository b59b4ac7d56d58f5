// Sky tracks: reading the layers and keys of a track file, binding the key surfaces,
// evaluating a layer at a time, precaching.
#include "WSky.h"

#include "MRTC_CallGraph.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "XREngine.h"
#include "XRSurf.h"

#include <cmath>

MRTC_IMPLEMENT_UNREGISTERED(CSkyLayer, CReferenceCount);
MRTC_IMPLEMENT_UNREGISTERED(CSkySurface, CReferenceCount);

namespace
{
// TYPE names, in the order of SKYLAYER_*.
const char* g_lpSkyLayerTypes[] = {"void", "sky", "envbox", "sprite", "fogcolor", "lightstate", "box", nullptr};

fp32 ToFloat(const CStr& _Text)
{
	return fp32(_Text.Val_fp8());
}
} // namespace

// -------------------------------------------------------------------------------------
// CSkyLayerKey
// -------------------------------------------------------------------------------------
CSkyLayerKey::CSkyLayerKey()
	: m_Flags(0), m_Duration(1.0f), m_iSurface(-1), m_Pos(0, 0, 0), m_DepthFogScale(1.0f), m_Priority(0.0f)
{
	for (CPixel32& c : m_Color)
		c = CPixel32(0xFFFFFFFF);
	for (fp32& p : m_Params)
		p = 0.0f;
}

void CSkyLayerKey::ReadFromScript(const CRegistry* _pKey)
{
	static const char* const s_lpColors[4] = {"COLOR", "COLOR2", "COLOR3", "COLOR4"};
	const int nValues = _pKey->GetNumChildren();
	for (int i = 0; i < nValues; i++)
	{
		const CStr Name = _pKey->GetName(i);
		const CStr Value = _pKey->GetValue(i);
		if (Name.Compare("FLAGS") == 0)
			m_Flags = Value.Val_int();
		else if (Name.Compare("DURATION") == 0)
			m_Duration = ToFloat(Value);
		else if (Name.Compare("PRIORITY") == 0)
			m_Priority = ToFloat(Value);
		else if (Name.Compare("DEPTHFOGSCALE") == 0)
			m_DepthFogScale = ToFloat(Value);
		else if (Name.Compare("SURFACE") == 0)
			m_SurfaceName = Value;
		else if (Name.Compare("POS") == 0)
			m_Pos.ParseString(Value);
		else if (Name.Compare("PARAMS") == 0)
		{
			CStr Rest = Value;
			for (fp32& p : m_Params)
				p = ToFloat(Rest.GetStrSep(","));
		}
		else
			for (int c = 0; c < 4; c++)
				if (Name.Compare(s_lpColors[c]) == 0)
					m_Color[c] = CPixel32::ParseColor(Value);
	}
}

// -------------------------------------------------------------------------------------
// CSkyLayer
// -------------------------------------------------------------------------------------
CSkyLayer::CSkyLayer() : m_Type(-1), m_TotalDuration(0.0f)
{
}

void CSkyLayer::ReadFromScript(const CRegistry* _pLayer)
{
	m_Type = _pLayer->GetValue("TYPE").TranslateInt(g_lpSkyLayerTypes);
	// One record carries over from key to key, so a key lists only what changes.
	CSkyLayerKey Key;
	const int nChildren = _pLayer->GetNumChildren();
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pChild = _pLayer->GetChild(i);
		if (pChild->GetThisName().CompareNoCase("key") != 0)
			continue;
		Key.ReadFromScript(pChild);
		m_lKeys.Add(Key);
	}
	m_TotalDuration = 0.0f;
	for (int k = 0; k < m_lKeys.Len(); k++)
		m_TotalDuration += m_lKeys[k].m_Duration;
}

void CSkyLayer::Eval(fp32 _Time, CSkyLayerKey& _Out) const
{
	const int nKeys = m_lKeys.Len();
	// The reader drops such layers; a layer built by hand gives nothing rather than an
	// index past its keys every frame.
	if (!nKeys || !(m_TotalDuration > 0.0f) || !std::isfinite(m_TotalDuration))
		return;
	if (!std::isfinite(_Time))
		_Time = 0.0f;
	fp32 t = std::fmod(_Time, m_TotalDuration);
	// A negative time counts back from the end of the track, so blend weights stay
	// within 0..1.
	if (t < 0.0f)
		t += m_TotalDuration;
	if (!(t < m_TotalDuration))
		t = 0.0f;

	int i = 0;
	fp32 Sum = 0.0f;
	for (; i < nKeys; i++)
	{
		Sum += m_lKeys[i].m_Duration;
		if (t < Sum)
			break;
	}
	// Keys of negative duration can leave the walk without a key: the last one holds.
	if (i >= nKeys)
		i = nKeys - 1;
	const CSkyLayerKey& Cur = m_lKeys[i];
	const CSkyLayerKey& Next = m_lKeys[(i + 1) % nKeys];
	fp32 Frac = (Cur.m_Duration != 0.0f) ? (t - (Sum - Cur.m_Duration)) / Cur.m_Duration : 0.0f;
	if (!std::isfinite(Frac))
		Frac = 0.0f;

	_Out = Cur;
	int w = int(Frac * 256.0f);
	w = (w < 0) ? 0 : ((w > 256) ? 256 : w);
	for (int c = 0; c < 4; c++)
		_Out.m_Color[c] = Next.m_Color[c].Lerp(Cur.m_Color[c], w);
	Cur.m_Pos.Lerp(Next.m_Pos, Frac, _Out.m_Pos);
	for (int p = 0; p < 4; p++)
		_Out.m_Params[p] = Cur.m_Params[p] + (Next.m_Params[p] - Cur.m_Params[p]) * Frac;
}

void CSkyLayer::InitSurfaces(TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces)
{
	for (int k = 0; k < m_lKeys.Len(); k++)
	{
		CSkyLayerKey& Key = m_lKeys[k];
		if (!Key.m_SurfaceName.Len())
			continue;
		Key.m_iSurface = CXW_Surface::GetSurfaceIndex(_lspSurfaces, Key.m_SurfaceName);
		if (Key.m_iSurface < 0)
			continue;
		Key.m_spSurface = _lspSurfaces[Key.m_iSurface];
		Key.m_spSurface->InitTextures(false);
	}
}

void CSkyLayer::Precache(CXR_Engine* _pEngine)
{
	const int Options = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFOPTIONS) : 0;
	const int Caps = _pEngine ? _pEngine->GetVar(XR_ENGINE_SURFCAPS) : 0;
	for (int k = 0; k < m_lKeys.Len(); k++)
	{
		CXW_Surface* pSurf = m_lKeys[k].m_spSurface;
		if (!pSurf)
			continue;
		if (CXW_Surface* pVariant = pSurf->GetSurface(Options, Caps))
			pVariant->SetTextureFlags(1, 1);
	}
}

// -------------------------------------------------------------------------------------
// CSkySurface
// -------------------------------------------------------------------------------------
void CSkySurface::ReadFromScript(const char* _pPath)
{
	MSCOPE(CSkySurface::ReadFromScript, XR_SKY);
	const CStr Path(_pPath ? _pPath : "");
	LogToSystemLog(CStr("(CSkySurface::Create) Source script: %s", Path.Str()));

	spCRegistry spReg = new CRegistry_Dynamic;
	if (!spReg)
		ThrowMemError("ReadFromScript");
	spReg->XRG_Read(Path, true);
	// The track node is held while the layers are read; the rest of the file goes with
	// the registry.
	spCRegistry spTrack = spReg->FindChild("skytrack");
	if (!spTrack)
		ThrowError("ReadFromScript", CStr("Registry did not contain a skytrack. (%s)", Path.Str()).Str());
	spReg = nullptr;

	const int nChildren = spTrack->GetNumChildren();
	int iLayer = 0;
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pChild = spTrack->GetChild(i);
		if (pChild->GetThisName().CompareNoCase("skylayer") != 0)
			continue;
		TPtr<CSkyLayer> spLayer = new CSkyLayer;
		if (!spLayer)
			ThrowMemError("ReadFromScript");
		spLayer->ReadFromScript(pChild);
		// Evaluating a layer needs a key and a length to loop over.
		if (!spLayer->m_lKeys.Len() || !(spLayer->m_TotalDuration > 0.0f) || !std::isfinite(spLayer->m_TotalDuration))
			ConsoleWriteL(CStr("\xA7" "cf80WARNING: (CSkySurface::Create) Layer %d has no keys or no duration, dropped. (%s)",
				iLayer, Path.Str()));
		else
			m_lspLayers.Add(spLayer);
		iLayer++;
	}
	LogToSystemLog("(CSkySurface::Create) End.");
}

void CSkySurface::InitSurfaces(TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces)
{
	for (int l = 0; l < m_lspLayers.Len(); l++)
		m_lspLayers[l]->InitSurfaces(_lspSurfaces);
}

void CSkySurface::Precache(CXR_Engine* _pEngine)
{
	for (int l = 0; l < m_lspLayers.Len(); l++)
		m_lspLayers[l]->Precache(_pEngine);
}
