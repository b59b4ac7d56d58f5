// The surface data model: defaults, the bit-name tables, the copy rules of surfaces,
// sequences, key frames, layers and operations, and the choice of a surface version.
#include "XRSurf.h"

#include "MRTC_Exception.h"

#include <bit>
#include <cmath>
#include <cstring>

// Registered in this order: key frame, sequence, surface.
MRTC_IMPLEMENT_DYNAMIC(CXW_SurfaceKeyFrame, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXW_SurfaceSequence, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CXW_Surface, CReferenceCount);

// ---------------------------------------------------------------------------------
// Name tables
// ---------------------------------------------------------------------------------
const char* g_lpXW_SurfaceFlagNames[] = {
	"lighting", "transparent", "invisible", "reflection", "delete", "needdiffuse", "needspecular", "neednormals",
	"nocull", "sky", "nodynamiclight", "nowallmark", "nolightmap", "$$$", "$$$", "$$$",
	"needreflectionmap", "needrefractionmap", "nofog", "subdivision", "needtangents", "$$$", "$$$", "keepallversions",
	nullptr,
};

// An entry's position is its bit number, so a name can't be moved or dropped without shifting the
// ones behind it: "hq0" sits at position 4 and stands for XW_SURFOPTION_HQ0, 1 << 4.
const char* g_lpXW_SurfaceOptionNames[] = {
	"simple0", "simple1", "simple2", "simple3", "hq0", "hq1", "hq2", "hq3", nullptr,
};

const char* g_lpXW_SurfaceReqNames[] = {
	"dualtex", "trippletex", "quadtex", "$$", "$$", "$$", "$$", "$$", "gamecube", "$$", "$$", "ps2", nullptr,
};

// The placeholders at positions 6 and 22 keep the later names on their bits: "bump" is at position
// 20 and matches 1 << 20, "nocolorwrite" at 23 matches 1 << 23.
const char* g_lpXW_LayerFlagNames[] = {
	"mappingscale", "lighting", "detail", "nozwrite", "alphacompare", "omni", "$$$", "diralpha",
	"specular", "pow2", "pow4", "pow8", "pow16", "transparent", "group", "invisible",
	"nofog", "forcefogblack", "forcefogcolor", "forcefogalpha", "bump", "mappingreference", "$$$", "nocolorwrite",
	"noalphawrite", nullptr,
};

const char* g_lpXW_RasterModeNames[] = {
	"replace", "alphablend", "lightmapblend", "mul", "add", "alphaadd", "alphamul", "mul2", "muladd",
	"one_alpha", "one_invalpha", "destalphablend", "destadd", nullptr,
};

const char* g_lpXW_TexEnvNames[] = {
	"mul", "blend", "decal", "add", "sub", nullptr,
};

const char* g_lpXW_CompareNames[] = {
	"$$$", "never", "less", "equal", "lessequal", "greater", "notequal", "greaterequal", "always", nullptr,
};

// The position here is a plain value, not a bit number: "env" is 2, "warp" 3, "env2" 6 and "proj"
// 7, as in the XW_LAYERMAPPING_ values.
const char* g_lpXW_MappingNames[] = {
	"texcoord", "$$$", "env", "warp", "$$$", "$$$", "env2", "proj", nullptr,
};

const char* g_lpXW_LayerOpComponentNames[] = {
	"x", "y", "z", "nx", "ny", "nz", "u", "v", "w", "b", "g", "r", "a", "attrib", nullptr,
};

// ---------------------------------------------------------------------------------
// CXW_LayerOperation
// ---------------------------------------------------------------------------------
CXW_LayerOperation::CXW_LayerOperation() : m_State(0), m_iOperatorID(0), m_Components(0)
{
	memset(m_OperatorName, 0, sizeof(m_OperatorName));
}

void CXW_LayerOperation::SetOperatorName(const char* _pName)
{
	// This clear also supplies the terminator. strncpy writes none when the name fills its limit,
	// so for a 20-character name the first 15 characters are copied and the last of the 16 bytes
	// stays 0 from here.
	memset(m_OperatorName, 0, sizeof(m_OperatorName));
	if (_pName)
		strncpy(m_OperatorName, _pName, XW_LAYEROP_MAXNAME);
}

// ---------------------------------------------------------------------------------
// CXW_SurfaceLayer
// ---------------------------------------------------------------------------------
CXW_SurfaceLayer::CXW_SurfaceLayer()
	: m_Flags(0), m_Mapping(XW_LAYERMAPPING_TEXCOORD), m_RasterMode(CRC_RASTERMODE_NONE), m_Color(0xffffffff),
	  m_TexCoordSet(0), m_GroupLength(0), m_TexEnv(XW_LAYERTEXENV_MUL), m_ZFunc(CRC_COMPARE_LESSEQUAL),
	  m_AlphaFunc(CRC_COMPARE_GREATEREQUAL), m_AlphaRef(128), m_TextureID(0), m_nOper(0)
{
	memset(m_TextureName, 0, sizeof(m_TextureName));
}

void CXW_SurfaceLayer::SetTextureName(const char* _pName)
{
	const int Len = int(strlen(_pName));
	// The length is tested before the member is touched, so a refused name changes nothing. The
	// limit of 23 leaves one of the 24 bytes for the terminator.
	if (Len > XW_LAYER_MAXTEXTURENAME)
		ThrowError_static("CXW_SurfaceLayer::SetTextureName",
			CStr("Too many characters: %s (%d/%d)", _pName, Len, int(XW_LAYER_MAXTEXTURENAME)).Str());
	// memcpy below copies the characters without their terminator; the zeros written here end the
	// name and wipe what a longer earlier name left behind.
	memset(m_TextureName, 0, sizeof(m_TextureName));
	memcpy(m_TextureName, _pName, Len);
}

namespace
{
// True when _pText begins with _pPrefix, whatever follows. A text shorter than the prefix fails at
// its own terminator, so the loop doesn't read beyond it.
bool HasPrefixNoCase(const char* _pText, const char* _pPrefix)
{
	// The uint8 casts keep characters above 127 from turning negative where char is signed.
	for (; *_pPrefix; _pText++, _pPrefix++)
		if (MRTC_CharToUpper(uint8(*_pText)) != MRTC_CharToUpper(uint8(*_pPrefix)))
			return false;
	return true;
}
} // namespace

// Since only the prefix counts, "$lightmap_a" gives XW_SURFTEX_LIGHTMAP as well. None of the
// tested prefixes begins another one, so the order of the tests doesn't affect the result.
int32 CXW_SurfaceLayer::GetSpecialTextureID(const char* _pName)
{
	if (!_pName || _pName[0] != '$')
		return 0;
	if (HasPrefixNoCase(_pName, "$REFLECTIONMAP"))
		return XW_SURFTEX_REFLECTIONMAP;
	if (HasPrefixNoCase(_pName, "$REFRACTIONMAP"))
		return XW_SURFTEX_REFRACTIONMAP;
	if (HasPrefixNoCase(_pName, "$LIGHTMAP"))
		return XW_SURFTEX_LIGHTMAP;
	static const char* const s_lpTextureMaps[] = {"$TEXTUREMAP0", "$TEXTUREMAP1", "$TEXTUREMAP2", "$TEXTUREMAP3"};
	// The index in the name is added to the base ID: "$TEXTUREMAP2" gives 0x1000010 + 2 =
	// 0x1000012.
	for (int i = 0; i < 4; i++)
		if (HasPrefixNoCase(_pName, s_lpTextureMaps[i]))
			return XW_SURFTEX_TEXTUREMAP0 + i;
	return 0;
}

// ---------------------------------------------------------------------------------
// CXW_SurfaceKeyFrame
// ---------------------------------------------------------------------------------
CXW_SurfaceKeyFrame::CXW_SurfaceKeyFrame()
	: m_Duration(0.1f), m_DurationRecp(10.0f), m_FogMaskTextureID(0), m_PolygonOffsetScale(1.0f),
	  m_PolygonOffsetUnits(0.0f), m_Friction(0.5f), m_Elasticy(0.0f), m_MaterialType(0), m_Time(0.0f),
	  m_SequenceTime(0.0f)
{
	for (int i = 0; i < 4; i++)
	{
		m_User[i] = 0;
		m_UserF[i] = 0.0f;
	}
}

bool CXW_SurfaceKeyFrame::IsPlayableDuration(fp32 _Duration)
{
	// The finiteness test is needed for positive infinity, which would pass the comparison; zero,
	// negative values and NaN fail the comparison anyway.
	return std::isfinite(_Duration) && _Duration > 0.0f;
}

void CXW_SurfaceKeyFrame::SetDuration(fp32 _Duration)
{
	// The duration is stored as given, even when it can't be played; GetPlayedDuration turns such
	// a value into 0 for those who add up times.
	m_Duration = _Duration;
	// 1 / duration would be infinite or NaN for a duration that cannot be played; 0
	// makes every fraction inside such a key frame 0.
	const fp32 Recp = IsPlayableDuration(_Duration) ? 1.0f / _Duration : 0.0f;
	// A tiny playable duration can still overflow the division: 1e-40 would give 1e40, beyond the
	// fp32 range, so its inverse becomes 0 too.
	m_DurationRecp = std::isfinite(Recp) ? Recp : 0.0f;
}

void CXW_SurfaceKeyFrame::Inherit(const CXW_SurfaceKeyFrame& _Source)
{
	// Without this test, inheriting from itself would empty the key frame's layers, because the
	// list is replaced before the source is read.
	if (&_Source == this)
		return;
	// A list of this key frame's own: list assignment would share the source's record.
	m_lTextures = TList_Vector<CXW_SurfaceLayer>();
	m_lTextures.Add(_Source.m_lTextures);
	m_Duration = _Source.m_Duration;
	// The inverse is copied together with the duration so that the pair stays consistent, as
	// SetDuration left it.
	m_DurationRecp = _Source.m_DurationRecp;
	m_FogMask = _Source.m_FogMask;
	m_FogMaskTextureID = _Source.m_FogMaskTextureID;
	m_PolygonOffsetScale = _Source.m_PolygonOffsetScale;
	m_PolygonOffsetUnits = _Source.m_PolygonOffsetUnits;
	m_Friction = _Source.m_Friction;
	m_Elasticy = _Source.m_Elasticy;
	m_MaterialType = _Source.m_MaterialType;
	for (int i = 0; i < 4; i++)
	{
		m_User[i] = _Source.m_User[i];
		m_UserF[i] = _Source.m_UserF[i];
	}
	m_Medium = _Source.m_Medium;
}

TPtr<CXW_SurfaceKeyFrame> CXW_SurfaceKeyFrame::Duplicate() const
{
	TPtr<CXW_SurfaceKeyFrame> spKey = new CXW_SurfaceKeyFrame;
	if (!spKey)
		ThrowMemError("Duplicate");
	// The evaluation times aren't inherited, so the copy keeps the 0 its constructor gave them.
	spKey->Inherit(*this);
	return spKey;
}

// The pointer leads into m_lTextures and must not be kept across a change of that list, such as
// the one Inherit makes.
CXW_SurfaceLayer* CXW_SurfaceKeyFrame::GetBumpLayer()
{
	const int nLayers = m_lTextures.Len();
	for (int i = 0; i < nLayers; i++)
		if (m_lTextures[i].m_Flags & XW_LAYERFLAGS_BUMP)
			return &m_lTextures[i];
	return nullptr;
}

// ---------------------------------------------------------------------------------
// CXW_SurfaceSequence
// ---------------------------------------------------------------------------------
CXW_SurfaceSequence::CXW_SurfaceSequence()
	: m_iRepSt(0), m_iRepEnd(0), m_RepStTime(0.0f), m_RepEndTime(0.0f), m_TotTime(0.0f)
{
}

TPtr<CXW_SurfaceSequence> CXW_SurfaceSequence::Duplicate() const
{
	TPtr<CXW_SurfaceSequence> spSeq = new CXW_SurfaceSequence;
	if (!spSeq)
		ThrowMemError("Duplicate");
	spSeq->m_iRepSt = m_iRepSt;
	spSeq->m_iRepEnd = m_iRepEnd;
	// The times can be copied instead of recomputed because the key frames below bring the same
	// durations and the repeat range is the same.
	spSeq->m_RepStTime = m_RepStTime;
	spSeq->m_RepEndTime = m_RepEndTime;
	spSeq->m_TotTime = m_TotTime;
	const int nKeys = m_lspKeys.Len();
	// The list is sized directly, not through SetNumKeyFrames, which would create default key
	// frames only for the loop to replace them. The loop calls through each source entry, so none
	// of them may be null.
	spSeq->m_lspKeys.SetLen(nKeys);
	for (int i = 0; i < nKeys; i++)
		spSeq->m_lspKeys[i] = m_lspKeys[i]->Duplicate();
	return spSeq;
}

// _pOwner serves only the error message, which names the surface; it may be null.
CXW_SurfaceKeyFrame* CXW_SurfaceSequence::GetBaseFrame(const CXW_Surface* _pOwner)
{
	if (m_lspKeys.Len() == 0)
		ThrowError("GetBaseFrame",
			(CStr("Surface sequence have no key-frames (") + (_pOwner ? _pOwner->m_Name : CStr()) + CStr(")")).Str());
	return m_lspKeys[0];
}

CXW_SurfaceKeyFrame* CXW_SurfaceSequence::GetKeyFrame(int _iKey)
{
	const int nKeys = m_lspKeys.Len();
	// With three key frames, index 7 becomes 2 and -4 becomes 0. With none, index 0 becomes -1
	// here and the next test leaves it negative, so the list access at the end reports the range
	// error.
	if (_iKey >= nKeys)
		_iKey = nKeys - 1;
	if (_iKey < 0)
		_iKey = (nKeys > 0) ? 0 : _iKey;
	return m_lspKeys[_iKey];
}

void CXW_SurfaceSequence::SetNumKeyFrames(int _nKeys)
{
	// The old length has to be read before SetLen changes it. Growing from 3 to 5 creates key
	// frames 3 and 4; when shrinking, the loop doesn't run.
	const int nOld = m_lspKeys.Len();
	m_lspKeys.SetLen(_nKeys);
	for (int i = nOld; i < _nKeys; i++)
	{
		m_lspKeys[i] = new CXW_SurfaceKeyFrame;
		if (!m_lspKeys[i])
			ThrowMemError("SetNumKeyFrames");
	}
}

// ---------------------------------------------------------------------------------
// CXW_SurfaceOptimized
// ---------------------------------------------------------------------------------
CXW_SurfaceOptimized::CXW_SurfaceOptimized() : m_Color(0), m_Lighting(0), m_Four(4), m_nStages(0)
{
	memset(m_lStages, 0, sizeof(m_lStages));
}

// ---------------------------------------------------------------------------------
// CXW_Surface
// ---------------------------------------------------------------------------------
CXW_Surface::CXW_Surface()
	: m_Flags(0), m_iController(0), m_OcclusionMask(0), m_DrawOrder(0.0f), m_Options(0), m_Requirements(0),
	  m_SmoothGroup(0), m_SmoothAngle(30.0f)
{
}

CXW_Surface::~CXW_Surface()
{
	m_pOptimized.reset();
	m_spKeys = nullptr;
	// If this was the last reference, the next version is destroyed here and releases its own
	// successor in turn, so a chain is taken down from head to tail. A version referenced
	// elsewhere survives.
	m_spNextSurf = nullptr;
	m_lspSequences.Destroy();
	m_NodeName = CStr();
	m_Name = CStr();
}

void CXW_Surface::Inherit(const CXW_Surface& _Source)
{
	if (&_Source == this)
		return;
	m_Flags = _Source.m_Flags;
	m_iController = _Source.m_iController;
	m_OcclusionMask = _Source.m_OcclusionMask;
	m_DrawOrder = _Source.m_DrawOrder;
	m_Options = _Source.m_Options;
	m_Requirements = _Source.m_Requirements;
	m_SmoothGroup = _Source.m_SmoothGroup;
	m_SmoothAngle = _Source.m_SmoothAngle;

	const int nSeq = _Source.m_lspSequences.Len();
	// This brings the list to exactly the source's length, dropping surplus sequences; each
	// remaining entry is then replaced by a duplicate, so later edits here don't reach the source.
	SetNumSequences(nSeq);
	for (int i = 0; i < nSeq; i++)
		m_lspSequences[i] = _Source.m_lspSequences[i]->Duplicate();

	if (_Source.m_spKeys)
	{
		// A container of its own is filled from the source's, rather than sharing the pointer, so
		// the two surfaces don't hold the same key container.
		m_spKeys = new CKeyContainer;
		if (!m_spKeys)
			ThrowMemError("Inherit");
		*m_spKeys = *_Source.m_spKeys;
	}
	else
		m_spKeys = nullptr;

	if (_Source.m_pOptimized)
	{
		// The nothrow form returns null on failure, which lets the test below raise the same
		// memory error as the other allocations.
		m_pOptimized.reset(new (std::nothrow) CXW_SurfaceOptimized(*_Source.m_pOptimized));
		if (!m_pOptimized)
			ThrowMemError("Inherit");
	}
}

TPtr<CXW_Surface> CXW_Surface::Duplicate() const
{
	TPtr<CXW_Surface> spSurf = new CXW_Surface;
	if (!spSurf)
		ThrowMemError("Duplicate");
	spSurf->Inherit(*this);
	spSurf->m_Name = m_Name;
	// Each version duplicates the one after it, one call level per version, so the chain must end
	// in null; a chain linked back to itself would recurse without end.
	if (m_spNextSurf)
		spSurf->m_spNextSurf = m_spNextSurf->Duplicate();
	return spSurf;
}

CXW_Surface* CXW_Surface::GetSurface(int _Options, int _Caps)
{
	CXW_Surface* pBest = nullptr;
	// Starts above the largest possible distance, which is 8 for the eight masked bits, so the
	// first version that meets the requirements is accepted.
	int BestDistance = 32;
	for (CXW_Surface* pSurf = this; pSurf; pSurf = pSurf->m_spNextSurf)
	{
		// The cast stops a set bit 15 of the signed field from spreading into the upper bits and
		// demanding capabilities no one asked for. Requirements 0x0005 against capabilities 0x0003
		// leave 0x0001, so that version is skipped; requirements of 0 fit any renderer.
		const int Req = uint16(pSurf->m_Requirements);
		if ((Req & _Caps) != Req)
			continue;
		// All 16 bits count here, but only the low eight below. A version differing just in the
		// upper bits has distance 0 without being exact, so the walk goes on and a later exact
		// match still wins.
		if (uint16(pSurf->m_Options) == uint16(_Options))
			return pSurf;
		// Options 0x11 against a requested 0x30 differ in 0x21, a distance of 2.
		const int Distance = std::popcount(uint32((pSurf->m_Options ^ _Options) & XW_SURFOPTION_DISTANCEMASK));
		if (Distance < BestDistance)
		{
			BestDistance = Distance;
			pBest = pSurf;
		}
	}
	// The fallback returns the version the call was made on even though its own requirements
	// aren't met, so the caller gets a surface in every case.
	return pBest ? pBest : this;
}

CXW_SurfaceKeyFrame* CXW_Surface::GetBaseFrame()
{
	if (m_lspSequences.Len() == 0)
		ThrowError("GetBaseFrame", (CStr("Surface have no sequences (") + m_Name + CStr(")")).Str());
	return m_lspSequences[0]->GetBaseFrame(this);
}

CXW_SurfaceKeyFrame* CXW_Surface::GetFrame(int _iSeq, fp32 _Time, CXW_SurfaceKeyFrame* _pScratch)
{
	const int nSeq = m_lspSequences.Len();
	if (nSeq == 0)
		ThrowError("GetFrame", (CStr("Surface have no sequences (") + m_Name + CStr(")")).Str());
	// The empty case has been ruled out above, so the last index is valid. With three sequences, 5
	// selects sequence 2 and -1 selects sequence 0.
	if (_iSeq >= nSeq)
		_iSeq = nSeq - 1;
	if (_iSeq < 0)
		_iSeq = 0;
	return m_lspSequences[_iSeq]->GetFrame(_Time, _pScratch);
}

void CXW_Surface::SetNumSequences(int _nSeq)
{
	// Works as SetNumKeyFrames does: existing sequences stay in place and only the places from the
	// old length up get new objects.
	const int nOld = m_lspSequences.Len();
	m_lspSequences.SetLen(_nSeq);
	for (int i = nOld; i < _nSeq; i++)
	{
		m_lspSequences[i] = new CXW_SurfaceSequence;
		if (!m_lspSequences[i])
			ThrowMemError("SetNumSequences");
	}
}

int CXW_Surface::GetSurfaceIndex(const TList_Vector<TPtr<CXW_Surface>>& _lspSurfaces, const CStr& _Name)
{
	const int nSurf = _lspSurfaces.Len();
	// Null entries are passed over but still count, so the result is a position in the list as
	// given. Of several surfaces with the same name, the lowest index is returned.
	for (int i = 0; i < nSurf; i++)
		if (_lspSurfaces[i] && _lspSurfaces[i]->m_Name.CompareNoCase(_Name) == 0)
			return i;
	return -1;
}
