// The parameter block of the skeleton particles.
#include "WModel_SkelPart.h"

#include "XRCustomModel.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
// The order follows the SKELPART_USER_ bits, from "ioc" at 0x1 to "sca" at 0x8, so a name moved
// here would change its flag. The null entry ends the list and stays last.
const char* const g_lSkelPartFlagNames[] = {"ioc", "wlc", "cc", "sca", nullptr};
// Written with joint names; Finalize turns it into "2#0x0002 2#0x0001 5#0x4000 5#0x1000
// 1-5#0x0004".
const char g_DefaultJointGroups[] = "2#lleg 2#rleg 5#larm 5#rarm 1-5#head";

// Zero, negative and NaN input give 0 instead of a division. Users of the result read that 0 as
// "off": Update spawns nothing at a spawn interval of 0.
fp32 Inverse(fp32 _x) { return (_x > 0.0f) ? 1.0f / _x : 0.0f; }
} // namespace

// The order counts: SkelPart_SubstituteJointNames finishes one name in the whole text before it
// tries the next, so a name that contains an earlier one is rewritten by the earlier one. Several
// names share a mask, since the mask stands for the limb and not for the joint: "rleg", "rknee"
// and "rfoot" give 0x0001.
const CSkelPartNamedJoint g_lSkelPartNamedJoints[] = {
	{"root", 0x0000}, {"pelvis", 0xFFFF}, {"rleg", 0x0001}, {"lleg", 0x0002}, {"spine", 0x0004},
	{"rknee", 0x0001}, {"rfoot", 0x0001}, {"lknee", 0x0002}, {"lfoot", 0x0002}, {"torso", 0x0004},
	{"neck", 0x0004}, {"rshoulder", 0x1000}, {"lshoulder", 0x4000}, {"head", 0x0004}, {"jaw", 0x0000},
	{"reye", 0x0000}, {"leye", 0x0000}, {"ulip", 0x0000}, {"rlip", 0x0000}, {"llip", 0x0000},
	{"reyebrow", 0x0000}, {"reyelid", 0x0000}, {"leyebrow", 0x0000}, {"leyelid", 0x0000}, {"dlip", 0x0000},
	{"rarm", 0x1000}, {"relbow", 0x1000}, {"rhand", 0x1000}, {"rfinger1", 0x0000}, {"weapon1", 0x0000},
	{"rfinger2", 0x1000}, {"larm", 0x4000}, {"lelbow", 0x4000}, {"lhand", 0x4000}, {"lfinger1", 0x0000},
	{"lfinger2", 0x0000}, {"weapon2", 0x4000}, {nullptr, 0},
};

// Works on a copy of the text and writes it back into the same buffer. Replacing can lengthen the
// text, since a four-letter name such as "head" becomes the six characters "0x0004", so the length
// is checked again after each replacement. A null buffer or a size of 0 or below is left
// untouched.
void SkelPart_SubstituteJointNames(char* _pText, int _Size)
{
	if (!_pText || _Size <= 0)
		return;
	// One byte is kept for the terminator: a buffer of 252 holds 251 characters, a buffer of 10
	// holds 9.
	const size_t MaxLen = size_t((_Size - 1 < 251) ? _Size - 1 : 251);
	// The bounded length keeps the read inside the buffer even when the text has no terminator.
	std::string Text(_pText, strnlen(_pText, size_t(_Size)));
	if (Text.size() > MaxLen)
		Text.resize(MaxLen);
	for (int i = 0; g_lSkelPartNamedJoints[i].m_pName; i++)
	{
		const std::string Name = g_lSkelPartNamedJoints[i].m_pName;
		// Six characters and the terminator need 7 bytes; a 16-bit mask cannot print more than
		// four digits.
		char Mask[8];
		snprintf(Mask, sizeof(Mask), "0x%04X", unsigned(g_lSkelPartNamedJoints[i].m_Mask));
		// Every replacement removes one occurrence and adds none (the hexadecimal text
		// holds no lower-case letter), so the search ends.
		for (size_t At = Text.find(Name); At != std::string::npos; At = Text.find(Name))
		{
			Text.replace(At, Name.size(), Mask);
			if (Text.size() > MaxLen)
				Text.resize(MaxLen);
		}
	}
	// The text is at most _Size - 1 long here, so the copy with its terminator fits the buffer.
	std::memcpy(_pText, Text.c_str(), Text.size() + 1);
}

CSkeletonParticlesParams::CSkeletonParticlesParams() { SetDefaults(nullptr); }

// Leaves the block as it stands before the keys are read. Most derived values already agree with
// their sources, such as the inverse fades of 10 for 0.1, but the joint names, the priority bias,
// the surface and the flags word still need Finalize. The model argument is not used, which lets
// the constructor pass null.
void CSkeletonParticlesParams::SetDefaults(CXR_Model_Custom*)
{
	m_UserFlags = 0;
	m_Flags = 0;
	// 0 means "not given"; Finalize then looks up the default surface.
	m_iSurface = 0;
	m_PriorityBias = 10.0f;
	m_TimeOffset = 0.0f;
	m_TimeScale = 1.0f;
	m_ModelDuration = m_ModelFadeIn = m_ModelFadeOut = 0.0f;
	m_Duration = 1.0f;
	m_InvDuration = 1.0f;
	m_FadeIn = m_FadeOut = 0.1f;
	m_InvFadeIn = m_InvFadeOut = 10.0f;
	m_SpawnRate = 250.0f;
	m_SpawnInterval = 1.0f / 250.0f;
	m_EmitSpan = m_EmitPause = 0.0f;
	// Clearing the array and copying one byte less than its size keeps it terminated.
	std::memset(m_JointGroups, 0, sizeof(m_JointGroups));
	std::strncpy(m_JointGroups, g_DefaultJointGroups, sizeof(m_JointGroups) - 1);
	const fp32 c = 128.0f / 255.0f;
	m_Color = CVec4Dfp32(c, c, c, c);
	m_ColorNoise = CVec4Dfp32(0, 0, 0, 0);
	m_PosNoiseStart = m_PosNoiseEnd = m_PosNoiseRate = m_PosNoiseUnison = 0.0f;
	m_SizeStart = 2.0f;
	m_SizeNoiseStart = 0.0f;
	m_SizeEnd = 2.0f;
	m_SizeNoiseEnd = m_SizeNoiseRate = m_SizeNoiseUnison = 0.0f;
	m_Rotation = m_RotationRandom = m_SpinLow = m_SpinHigh = 0.0f;
	m_RotNoise = m_RotNoiseRate = m_RotNoiseUnison = 0.0f;
	m_Stretch = 1.0f;
	m_StretchLow = 1.0f;
	m_StretchHigh = 10.0f;
	m_StretchOffset = m_StretchOffsetLimit = 0.0f;
	m_StretchLowCopy = 1.0f;
	m_StretchRange = 9.0f;
	m_InvStretchRange = 1.0f / 9.0f;
	m_AttachDuration = 0.5f;
	m_DetachDrag = 1.0f;
	m_DragFalloff = 0.5f;
	m_BoneRadiusScale = 1.0f;
	m_Velocity = CVec3Dfp32(0, 0, 0);
	m_Acceleration = CVec3Dfp32(0, 0, 20);
}

// Tries the key names in turn and stops at the first reader that accepts the pair; false means
// that no key of this block matched. The values are stored raw. Whatever is derived from them
// waits for Finalize, so the keys can come in any order.
bool CSkeletonParticlesParams::EvalKey(const CStr& _Name, const CStr& _Value, CXR_Model_Custom* _pModel)
{
	if (Params_ReadKey("FL", _Value, _Name, &m_UserFlags, PARAMS_FLAGS, const_cast<char**>(g_lSkelPartFlagNames)) ||
		Params_ReadKey("SU", _Value, _Name, &m_iSurface, PARAMS_SURFACE, _pModel) ||
		Params_ReadKey("RPB", _Value, _Name, &m_PriorityBias, PARAMS_FP32) ||
		Params_ReadKey("TO", _Value, _Name, &m_TimeOffset, PARAMS_FP32) ||
		Params_ReadKey("TS", _Value, _Name, &m_TimeScale, PARAMS_FP32) ||
		Params_ReadKey("MD", _Value, _Name, &m_ModelDuration, PARAMS_FP32) ||
		Params_ReadKey("MFI", _Value, _Name, &m_ModelFadeIn, PARAMS_FP32) ||
		Params_ReadKey("MFO", _Value, _Name, &m_ModelFadeOut, PARAMS_FP32) ||
		Params_ReadKey("DU", _Value, _Name, &m_Duration, PARAMS_FP32) ||
		Params_ReadKey("FI", _Value, _Name, &m_FadeIn, PARAMS_FP32) ||
		Params_ReadKey("FO", _Value, _Name, &m_FadeOut, PARAMS_FP32) ||
		Params_ReadKey("SR", _Value, _Name, &m_SpawnRate, PARAMS_FP32) ||
		Params_ReadKey("ES", _Value, _Name, &m_EmitSpan, PARAMS_FP32) ||
		Params_ReadKey("ED", _Value, _Name, &m_EmitPause, PARAMS_FP32))
		return true;
	// The field is a plain character array, so the value is read into a string first. Text beyond
	// 251 characters is cut, and clearing the array removes the rest of the default text.
	CStr Text;
	if (Params_ReadKey("CH", _Value, _Name, &Text, PARAMS_STRING))
	{
		std::memset(m_JointGroups, 0, sizeof(m_JointGroups));
		std::strncpy(m_JointGroups, Text.Str(), sizeof(m_JointGroups) - 1);
		return true;
	}
	return Params_ReadKey("CO", _Value, _Name, &m_Color, PARAMS_COLOR) ||
		Params_ReadKey("CN", _Value, _Name, &m_ColorNoise, PARAMS_COLOR) ||
		Params_ReadKey("PSN", _Value, _Name, &m_PosNoiseStart, PARAMS_FP32) ||
		Params_ReadKey("PEN", _Value, _Name, &m_PosNoiseEnd, PARAMS_FP32) ||
		Params_ReadKey("PT", _Value, _Name, &m_PosNoiseRate, PARAMS_FP32) ||
		Params_ReadKey("PTU", _Value, _Name, &m_PosNoiseUnison, PARAMS_FP32) ||
		Params_ReadKey("SS", _Value, _Name, &m_SizeStart, PARAMS_FP32) ||
		Params_ReadKey("SSN", _Value, _Name, &m_SizeNoiseStart, PARAMS_FP32) ||
		Params_ReadKey("SE", _Value, _Name, &m_SizeEnd, PARAMS_FP32) ||
		Params_ReadKey("SEN", _Value, _Name, &m_SizeNoiseEnd, PARAMS_FP32) ||
		Params_ReadKey("ST", _Value, _Name, &m_SizeNoiseRate, PARAMS_FP32) ||
		Params_ReadKey("STU", _Value, _Name, &m_SizeNoiseUnison, PARAMS_FP32) ||
		Params_ReadKey("RO", _Value, _Name, &m_Rotation, PARAMS_FP32) ||
		Params_ReadKey("RON", _Value, _Name, &m_RotationRandom, PARAMS_FP32) ||
		Params_ReadKey("R0", _Value, _Name, &m_SpinLow, PARAMS_FP32) ||
		Params_ReadKey("R1", _Value, _Name, &m_SpinHigh, PARAMS_FP32) ||
		Params_ReadKey("RN", _Value, _Name, &m_RotNoise, PARAMS_FP32) ||
		Params_ReadKey("RT", _Value, _Name, &m_RotNoiseRate, PARAMS_FP32) ||
		Params_ReadKey("RTU", _Value, _Name, &m_RotNoiseUnison, PARAMS_FP32) ||
		Params_ReadKey("AS", _Value, _Name, &m_Stretch, PARAMS_FP32) ||
		Params_ReadKey("AS0", _Value, _Name, &m_StretchLow, PARAMS_FP32) ||
		Params_ReadKey("AS1", _Value, _Name, &m_StretchHigh, PARAMS_FP32) ||
		Params_ReadKey("AO", _Value, _Name, &m_StretchOffset, PARAMS_FP32) ||
		Params_ReadKey("AOM", _Value, _Name, &m_StretchOffsetLimit, PARAMS_FP32) ||
		Params_ReadKey("AD", _Value, _Name, &m_AttachDuration, PARAMS_FP32) ||
		Params_ReadKey("DD", _Value, _Name, &m_DetachDrag, PARAMS_FP32) ||
		Params_ReadKey("DF", _Value, _Name, &m_DragFalloff, PARAMS_FP32) ||
		Params_ReadKey("BR", _Value, _Name, &m_BoneRadiusScale, PARAMS_FP32) ||
		Params_ReadKey("AX", _Value, _Name, &m_Acceleration, PARAMS_VEC3);
}

// Has to run once after the last key. A second run would scale the priority bias again: 10 becomes
// 0.1, then 0.001.
void CSkeletonParticlesParams::Finalize(CXR_Model_Custom* _pModel)
{
	if (m_iSurface == 0 && _pModel)
		m_iSurface = int16(_pModel->GetSurfaceID("dp1"));
	// The names are replaced before an instance reads the text, because BuildGroups passes its
	// tokens on as they are.
	SkelPart_SubstituteJointNames(m_JointGroups, int(sizeof(m_JointGroups)));
	m_PriorityBias *= 0.01f;
	m_StretchLowCopy = m_StretchLow;
	m_InvDuration = Inverse(m_Duration);
	m_InvFadeIn = Inverse(m_FadeIn);
	m_InvFadeOut = Inverse(m_FadeOut);
	// The default rate of 250 gives 0.004 s between spawns.
	m_SpawnInterval = Inverse(m_SpawnRate);
	m_StretchRange = m_StretchHigh - m_StretchLow;
	// Tests for zero and not for a positive value, so a high end below the low end keeps a
	// negative inverse: 10 down to 1 gives a range of -9 and an inverse of about -0.111.
	m_InvStretchRange = (m_StretchRange != 0.0f) ? 1.0f / m_StretchRange : 0.0f;
	uint32 F = 0;
	// One fade time is enough. With the default fades the word becomes 0x1 | 0x2 | 0x8 = 0xB.
	if (m_FadeIn > 0.0f || m_FadeOut > 0.0f)
		F |= SKELPART_FADE;
	m_Flags = F | SKELPART_OWNERCOLOR | SKELPART_ALWAYS8;
}
