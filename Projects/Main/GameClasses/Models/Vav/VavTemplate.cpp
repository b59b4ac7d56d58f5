// The section loaders of a ".vav" template and the element factory and writer.
#include "VavTemplate.h"
#include "VavEmitters.h"
#include "VavModifiers.h"
#include "VavSystem.h"

#include "MRTC_CallGraph.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"

namespace vav
{

namespace
{
void Warn(const CStr& _Text)
{
	// The literal is split after \xA7 because a hex escape takes in every hex digit that follows
	// it, and "cf80" is all hex digits; joined, it would become one oversized character.
	ConsoleWrite(CStr("\xA7" "cf80WARNING: VAV: ") + _Text);
}

// (value - 30) / 300 as the curves store their control values; any 32-bit integer.
fp32 CurveValue(int32 _v)
{
	// Widening to 64 bits first keeps the subtraction from overflowing for values near the bottom
	// of the int32 range. 30 gives 0, 330 gives 1 and 0 gives -0.1.
	return fp32(int64(_v) - 30) * 0.0033333334f;
}

// Reads the "Envelopes" of an element entry into the element's parameters by the
// children's positions. False when an envelope type of 4 or more ends the section.
template <class TElement>
bool LoadEnvelopes(const CRegistry* _pEntry, TElement* _pElement)
{
	const CRegistry* pEnvelopes = _pEntry->FindChild("Envelopes");
	if (!pEnvelopes)
		return true;
	// Children before a rejected one have already been applied when false is returned, so a caller
	// that wants all or nothing has to drop the element itself, as loadModifiers does. An absent
	// section counts as success.
	const int nChildren = pEnvelopes->GetNumChildren();
	for (int i = 0; i < nChildren; i++)
	{
		// A null child is skipped but still uses up its index, so the envelopes after it keep
		// their parameters.
		const CRegistry* pEnv = pEnvelopes->GetChild(i);
		if (!pEnv)
			continue;
		const int32 Type = pEnv->GetValuei("Type", 0);
		if (Type >= 4)
			return false;
		(void)pEnv->GetValuei("ParamIndex", 0);
		const CStr Params = pEnv->GetValue("Params");
		// Types below 4 other than these two are passed over without ending the section, and so
		// are children beyond the element's parameter count.
		if ((Type == VAV_ENVELOPE_VALUE || Type == VAV_ENVELOPE_PERIOD) && i < _pElement->getNumParams())
			_pElement->setEnvelope(Type, i, Params);
	}
	return true;
}

// The only entry of an emitter section, or null when the section is absent, empty or
// holds several entries.
const CRegistry* SingleEntry(const CRegistry* _pEffect, const char* _pSection)
{
	if (!_pEffect)
		return nullptr;
	const CRegistry* pSection = _pEffect->FindChild(_pSection);
	// Several entries are refused rather than reduced to the first, so the system keeps the
	// emitter it had.
	if (!pSection || pSection->GetNumChildren() != 1)
		return nullptr;
	return pSection->GetChild(0);
}
} // namespace

// ---------------------------------------------------------------------------------
// The section loaders
// ---------------------------------------------------------------------------------

void CVavSystem::loadColorCurve(const CRegistry* _pSysType)
{
	// Builds four control points of four floats each from colours packed as 0xRRGGBB. Bits 24-31
	// are ignored, and a missing key reads as black. 0xFF8000 becomes about (1, 0.502, 0).
	MSCOPE(CVavSystem::loadColorCurve, VAV);
	const CRegistry* pCurve = _pSysType ? _pSysType->FindChild("ColorCurve") : nullptr;
	if (!pCurve)
		return;
	static const char* const lKeys[4] = {"C0", "C1", "C2", "C3"};
	fp32 lValues[16];
	for (int k = 0; k < 4; k++)
	{
		const uint32 c = uint32(pCurve->GetValuei(lKeys[k], 0));
		lValues[4 * k] = fp32((c >> 16) & 255) * 0.003921569f;
		lValues[4 * k + 1] = fp32((c >> 8) & 255) * 0.003921569f;
		lValues[4 * k + 2] = fp32(c & 255) * 0.003921569f;
		// The fourth component is the alpha, which loadAlphaCurve fills in afterwards. Loading the
		// colours again installs a new curve with alpha 0, so the alpha curve has to be loaded
		// again too.
		lValues[4 * k + 3] = 0.0f;
	}
	setColorCurve(new CFastBezierVec4D(lValues));
}

void CVavSystem::loadSizeCurve(const CRegistry* _pSysType, fp32 _SizeScale)
{
	MSCOPE(CVavSystem::loadSizeCurve, VAV);
	const CRegistry* pCurve = _pSysType ? _pSysType->FindChild("SizeCurve") : nullptr;
	if (!pCurve)
		return;
	static const char* const lKeys[4] = {"S0", "S1", "S2", "S3"};
	fp32 l[4];
	// The scale is applied to the control values themselves: a stored 180 with a scale of 2 gives
	// 0.5 * 2 = 1. A missing key reads as 0 and so gives -0.1 times the scale, not 0.
	for (int k = 0; k < 4; k++)
		l[k] = CurveValue(pCurve->GetValuei(lKeys[k], 0)) * _SizeScale;
	setSizeCurve(new CFastBezier(l[0], l[1], l[2], l[3]));
}

void CVavSystem::loadAlphaCurve(const CRegistry* _pSysType)
{
	MSCOPE(CVavSystem::loadAlphaCurve, VAV);
	const CRegistry* pCurve = _pSysType ? _pSysType->FindChild("AlphaCurve") : nullptr;
	// Alpha has no curve object of its own but lives in the colour curve, so loadColorCurve must
	// run first; without a colour curve this section has no effect.
	if (!pCurve || !m_pColorCurve)
		return;
	static const char* const lKeys[4] = {"A0", "A1", "A2", "A3"};
	// Only component 3 of each control point is written, which leaves the colours as loaded.
	for (int k = 0; k < 4; k++)
		m_pColorCurve->m_p[k][3] = CurveValue(pCurve->GetValuei(lKeys[k], 0));
}

void CVavSystem::loadPosEmitter(const CRegistry* _pEffect)
{
	MSCOPE(CVavSystem::loadPosEmitter, VAV);
	const CRegistry* pEntry = SingleEntry(_pEffect, "PosEmitter");
	if (!pEntry)
		return;
	// The type is resolved before the system is touched: an unknown number leaves the current
	// emitter in place.
	CVavPosEmitter* pEmitter = CVavElement::createPosEmitter(pEntry->GetValuei("Type", 0));
	if (!pEmitter)
		return;
	setPosEmitter(pEmitter);
	pEmitter->setParams(pEntry->GetValue("Params"));
	// The result is not used: an envelope type of 4 or more only ends the envelope loading, and
	// the emitter stays installed with the envelopes set up to that point.
	LoadEnvelopes(pEntry, pEmitter);
}

void CVavSystem::loadDirEmitter(const CRegistry* _pEffect)
{
	MSCOPE(CVavSystem::loadDirEmitter, VAV);
	// Follows the same steps as loadPosEmitter, but the type goes to the direction factory, so a
	// position emitter's number in this section gives null and changes nothing.
	const CRegistry* pEntry = SingleEntry(_pEffect, "DirEmitter");
	if (!pEntry)
		return;
	CVavDirEmitter* pEmitter = CVavElement::createDirEmitter(pEntry->GetValuei("Type", 0));
	if (!pEmitter)
		return;
	setDirEmitter(pEmitter);
	pEmitter->setParams(pEntry->GetValue("Params"));
	LoadEnvelopes(pEntry, pEmitter);
}

void CVavSystem::loadModifiers(const CRegistry* _pEffect)
{
	MSCOPE(CVavSystem::loadModifiers, VAV);
	const CRegistry* pSection = _pEffect ? _pEffect->FindChild("Modifiers") : nullptr;
	if (!pSection)
		return;
	// Modifiers already in the system count towards the limit, since this section adds to the list
	// and does not replace it.
	int32 nLoaded = 0;
	for (CVavModifier* p = m_Modifiers.first(); p; p = p->m_pNext)
		nLoaded++;
	const int nChildren = pSection->GetNumChildren();
	for (int i = 0; i < nChildren; i++)
	{
		const CRegistry* pEntry = pSection->GetChild(i);
		if (!pEntry)
			return;
		const int32 Type = pEntry->GetValuei("Type", 0);
		// An entry out of range ends the whole section, not just itself; the modifiers added
		// before it remain. The check also guarantees that createModifier returns an object below,
		// so a number added inside this range needs a case there as well.
		if (Type < VAV_MOD_DIRECTION || Type > VAV_MOD_CLOTHFAKE)
			return;
		if (nLoaded >= VAV_MAX_MODIFIERS)
		{
			// The current entry is among those reported: stopping at index 5 of 8 children reports
			// 3.
			Warn(CStr("A system holds at most %d modifiers, the other %d are not loaded.", VAV_MAX_MODIFIERS,
				nChildren - i));
			return;
		}
		CVavModifier* pMod = CVavElement::createModifier(Type);
		pMod->setParams(pEntry->GetValue("Params"));
		// The modifier is added only after its envelopes have loaded. Until then it belongs to
		// this loop, which therefore deletes it on failure, and no half-loaded modifier reaches
		// the system.
		if (!LoadEnvelopes(pEntry, pMod))
		{
			delete pMod;
			return;
		}
		addModifier(pMod);
		nLoaded++;
	}
}

// ---------------------------------------------------------------------------------
// The element factory
// ---------------------------------------------------------------------------------

const CVavElementType g_lVavElementTypes[16] = {{VAV_MOD_DIRECTION, "Direction", 3}, {VAV_MOD_ATTRACTOR, "Attractor", 6},
	{VAV_MOD_VORTEX, "Vortex", 8}, {VAV_MOD_STABALIZER, "Stabalizer", 1}, {VAV_MOD_WIND, "Wind", 5},
	{VAV_MOD_ROTATION, "ScreenRot", 1}, {VAV_MOD_BEZIER, "Bezier Path", 13}, {VAV_MOD_PERLIN, "Perlin Noise", 6},
	{VAV_MOD_EXPANDOPOINT, "Expando Point", 4}, {VAV_MOD_HEIGHTCURVE, "Height curve", 7},
	{VAV_MOD_CLOTHFAKE, "Fake cloth", 8}, {VAV_EMITTER_POINT, "Pos", 3}, {VAV_EMITTER_SPHERE, "Sphere", 9},
	{VAV_EMITTER_CUBE, "Cube", 6}, {VAV_EMITTER_DIR, "Dir", 4}, {VAV_EMITTER_SPRAY, "Spray", 5}};

const CVavElementType* FindElementType(int32 _Type)
{
	// The type numbers have gaps between their three groups, so a number cannot serve as an index
	// and the rows are searched.
	for (const CVavElementType& T : g_lVavElementTypes)
		if (T.m_Type == _Type)
			return &T;
	return nullptr;
}

CVavModifier* CVavElement::createModifier(int32 _Type)
{
	// Each number needs both a case here and a row in g_lVavElementTypes: the case makes the
	// object, the row gives setType its name.
	switch (_Type)
	{
	case VAV_MOD_DIRECTION: return new CVavDirectionMod;
	case VAV_MOD_ATTRACTOR: return new CVavAttractorMod;
	case VAV_MOD_VORTEX: return new CVavVortexMod;
	case VAV_MOD_STABALIZER: return new CVavStabalizerMod;
	case VAV_MOD_WIND: return new CVavWindMod;
	case VAV_MOD_ROTATION: return new CVavRotationMod;
	case VAV_MOD_BEZIER: return new CVavBezierMod;
	case VAV_MOD_PERLIN: return new CVavPerlinMod;
	case VAV_MOD_EXPANDOPOINT: return new CExpandoPointMod;
	case VAV_MOD_HEIGHTCURVE: return new CHeightCurveMod;
	case VAV_MOD_CLOTHFAKE: return new CVavClothFake;
	default: return nullptr;
	}
}

CVavPosEmitter* CVavElement::createPosEmitter(int32 _Type)
{
	switch (_Type)
	{
	case VAV_EMITTER_POINT: return new CVavEmitterPoint;
	case VAV_EMITTER_SPHERE: return new CVavEmitterSphere;
	case VAV_EMITTER_CUBE: return new CVavEmitterCube;
	default: return nullptr;
	}
}

CVavDirEmitter* CVavElement::createDirEmitter(int32 _Type)
{
	switch (_Type)
	{
	case VAV_EMITTER_DIR: return new CVavEmitterDir;
	case VAV_EMITTER_SPRAY: return new CVavEmitterSpray;
	default: return nullptr;
	}
}

void* CVavElement::createElement(int32 _Type)
{
	// The three factories accept separate numbers, so at most one of them answers and the order of
	// the attempts does not matter. The pointer turns into void* from its base class, so it has to
	// be cast back to that same base, not straight to the concrete class.
	if (CVavModifier* p = createModifier(_Type))
		return p;
	if (CVavPosEmitter* p = createPosEmitter(_Type))
		return p;
	return createDirEmitter(_Type);
}

// ---------------------------------------------------------------------------------
// CVavElement
// ---------------------------------------------------------------------------------

CVavElement::CVavElement() : m_Type(-1), m_pModifier(nullptr), m_pPosEmitter(nullptr), m_pDirEmitter(nullptr) {}

CVavElement::~CVavElement()
{
	release();
}

// Resetting the pointers matters as much as deleting: setType fills only one of the three
// afterwards, and the forwarding methods take the first that is set, so a stale one would be used
// in its place.
void CVavElement::release()
{
	delete m_pModifier;
	delete m_pPosEmitter;
	delete m_pDirEmitter;
	m_pModifier = nullptr;
	m_pPosEmitter = nullptr;
	m_pDirEmitter = nullptr;
}

void CVavElement::setType(int32 _Type, int32 _iEntry)
{
	release();
	// The number alone picks the factory: up to the last modifier, above the last position
	// emitter, or in between. A number that fits no element, such as 500, reaches a factory that
	// returns null, and the wrapper then holds nothing.
	if (_Type <= VAV_MOD_CLOTHFAKE)
		m_pModifier = createModifier(_Type);
	else if (_Type > VAV_EMITTER_CUBE)
		m_pDirEmitter = createDirEmitter(_Type);
	else
		m_pPosEmitter = createPosEmitter(_Type);
	const CVavElementType* pRow = FindElementType(_Type);
	m_Name = pRow ? CStr(pRow->m_pName) : CStr();
	// The suffix is added even when the type has no row, so an unknown type with entry 3 is named
	// "_3".
	if (_iEntry != 0)
		m_Name += CStr("_%d", _iEntry);
	// The number is recorded even if no element was made for it.
	m_Type = _Type;
}

void CVavElement::setEnvelope(int32 _EnvType, int32 _iParam, const CStr& _Params)
{
	// At most one pointer is set, so the chain finds the held element whatever the order; with
	// none set the call does nothing.
	if (m_pModifier)
		m_pModifier->setEnvelope(_EnvType, _iParam, _Params);
	else if (m_pPosEmitter)
		m_pPosEmitter->setEnvelope(_EnvType, _iParam, _Params);
	else if (m_pDirEmitter)
		m_pDirEmitter->setEnvelope(_EnvType, _iParam, _Params);
}

CVavEnvelope* CVavElement::getEnvelope(int32 _iParam) const
{
	if (m_pModifier)
		return m_pModifier->getEnvelope(_iParam);
	if (m_pPosEmitter)
		return m_pPosEmitter->getEnvelope(_iParam);
	if (m_pDirEmitter)
		return m_pDirEmitter->getEnvelope(_iParam);
	return nullptr;
}

// 0 when nothing is held, which makes write leave out the "Envelopes" step.
int32 CVavElement::getNumParams() const
{
	if (m_pModifier)
		return m_pModifier->getNumParams();
	if (m_pPosEmitter)
		return m_pPosEmitter->getNumParams();
	if (m_pDirEmitter)
		return m_pDirEmitter->getNumParams();
	return 0;
}

// Defines a forwarding getter for a text descriptor. The four getters below differ only in the
// method name, so a change to the dispatch is made once here.
#define VAV_ELEMENT_DESCRIPTOR(Method)                                                                                 \
	CStr CVavElement::Method() const                                                                                   \
	{                                                                                                                  \
		if (m_pModifier)                                                                                               \
			return m_pModifier->Method();                                                                              \
		if (m_pPosEmitter)                                                                                             \
			return m_pPosEmitter->Method();                                                                            \
		if (m_pDirEmitter)                                                                                             \
			return m_pDirEmitter->Method();                                                                            \
		return "ERROR";                                                                                                \
	}
VAV_ELEMENT_DESCRIPTOR(getNames)
VAV_ELEMENT_DESCRIPTOR(getKinds)
VAV_ELEMENT_DESCRIPTOR(getRanges)
VAV_ELEMENT_DESCRIPTOR(getFormat)
#undef VAV_ELEMENT_DESCRIPTOR

void CVavElement::setParams(const CStr& _Params)
{
	if (m_pModifier)
		m_pModifier->setParams(_Params);
	else if (m_pPosEmitter)
		m_pPosEmitter->setParams(_Params);
	else if (m_pDirEmitter)
		m_pDirEmitter->setParams(_Params);
}

void CVavElement::write(CRegistry* _pParent) const
{
	if (!_pParent)
		return;
	spCRegistry spNode;
	if (CRegistry* pOld = _pParent->FindChild(m_Name.Str()))
	{
		// The smart pointer takes its reference before DeleteKey removes the node from the parent,
		// so the node outlives the removal. Adding it again at the end changes the order: writing
		// B into A, B, C leaves A, C, B.
		spNode = pOld;
		_pParent->DeleteKey(m_Name.Str());
	}
	else
		spNode = new CRegistry_Dynamic;
	spNode->SetThisKey(m_Name.Str(), "");
	spNode->SetKeyi("Type", m_Type);
	spNode->SetKey("Params", getFormat());
	const int32 nParams = getNumParams();
	if (nParams > 0)
	{
		spCRegistry spEnvelopes;
		if (CRegistry* pOld = spNode->FindChild("Envelopes"))
		{
			// The same order as above: hold the node first, then remove it.
			spEnvelopes = pOld;
			spNode->DeleteKey("Envelopes");
		}
		else
			spEnvelopes = new CRegistry_Dynamic;
		spEnvelopes->SetThisKey("Envelopes", "");
		// Ascending parameter order is part of the format, because LoadEnvelopes matches children
		// to parameters by position.
		for (int32 i = 0; i < nParams; i++)
			if (const CVavEnvelope* pEnv = getEnvelope(i))
				pEnv->write(i, spEnvelopes);
		spNode->AddReg(spEnvelopes);
	}
	_pParent->AddReg(spNode);
}

} // namespace vav
