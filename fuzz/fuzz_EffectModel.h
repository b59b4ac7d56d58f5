// Runs an effect model of Models/ from fuzz bytes on the effect bench: the model class
// and the anim-state numbers from a 16-byte head, the creation text from the rest;
// then five frames a tick apart. Shared by the fuzz target and the tests.
//
// Head (little-endian): byte 0 the class (an index into g_lFxModelClasses, modulo its
// length), bytes 1-4 the time (float), 5-8 the end time (float), 9-10 the seed
// (int16), 11-14 the flag word (int32), byte 15 bit 0 set: no instance holder, bit 1
// set: the owner moves. Missing bytes are 0.
#ifndef FUZZ_EFFECTMODEL_H
#define FUZZ_EFFECTMODEL_H

#include "FxBiped.h"
#include "FxFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace NFuzzEffectModel
{
// Every effect model class of Models/ (further effect models join the list).
inline const char* const g_lFxModelClasses[] = {
	"CXR_Model_ParticlesOpt",
	"CXR_Model_SwordTrail",
	"CXR_Model_SkelTest",
	"CXR_Model_Particles2",
	"CXR_Model_Particles",
	"CXR_Model_SkelPart",
	// Trails, leaves, spells, sprites, streamers, wire paths, spheres and debug-shape models.
	"CXR_Model_InstantTrail",
	"CXR_Model_SpeedTrail",
	"CXR_Model_LeafDripper",
	"CXR_Model_Blizzard",
	"CXR_Model_Rail",
	"CXR_Model_FlameTounge",
	"CXR_Model_IceTounge",
	"CXR_Model_FireSphere",
	"CXR_Model_LightningSphere",
	"CXR_Model_Sprite2",
	"CXR_Model_VolumeFire",
	"CXR_Model_TeleportSuck",
	"CXR_Model_WirePath",
	"CXR_Model_ExpandSphere",
	"CXR_Model_Sphere",
	"CXR_Model_PhysicsPrim",
	"CXR_Model_Line",
	"CXR_Model_ShockWave",
	// The classic effects: the particle-system family, fire and smoke, trails and
	// beams, explosion, glimmers, fuses.
	"CXR_Model_Particles_TorchFire",
	"CXR_Model_Particles_FireWall",
	"CXR_Model_Particles_SmallFire",
	"CXR_Model_Particles_InfernoFlare",
	"CXR_Model_Particles_Sparkles",
	"CXR_Model_Particles_Explosion",
	"CXR_Model_Particles_Teleporter",
	"CXR_Model_Particles_Explosion2",
	"CXR_Model_Particles_Explosion2b",
	"CXR_Model_Particles_Blood",
	"CXR_Model_Flames",
	"CXR_Model_Fire",
	"CXR_Model_Fire_Ext",
	"CXR_Model_FireTorch",
	"CXR_Model_Smoke",
	"CXR_Model_Trail",
	"CXR_Model_MagicTrail",
	"CXR_Model_DoubleTrail",
	"CXR_Model_BoltTrail",
	"CXR_Model_TraceLight2",
	"CXR_Model_Explosion",
	"CXR_Model_Glimmer",
	"CXR_Model_Glimmer2",
	"CXR_Model_Fuse",
	"CXR_Model_FuseSparks",
};
inline const int g_nFxModelClasses = int(sizeof(g_lFxModelClasses) / sizeof(g_lFxModelClasses[0]));

enum
{
	FUZZ_EFFECT_HEAD = 16,
};

// The head of an input with the given values, for seeds and tests.
inline std::string MakeHead(int _iClass, float _Time, float _EndTime, int16_t _Seed, int32_t _FlagWord, uint8_t _Bits)
{
	std::string h(FUZZ_EFFECT_HEAD, '\0');
	h[0] = char(_iClass);
	memcpy(&h[1], &_Time, 4);
	memcpy(&h[5], &_EndTime, 4);
	memcpy(&h[9], &_Seed, 2);
	memcpy(&h[11], &_FlagWord, 4);
	h[15] = char(_Bits);
	return h;
}

// Creates the model and renders five frames; answers the buffers queued in all (so
// the work is not optimised away).
inline int Run(const uint8_t* _pData, size_t _Size)
{
	uint8_t Head[FUZZ_EFFECT_HEAD] = {};
	if (_Size)
		memcpy(Head, _pData, (_Size < FUZZ_EFFECT_HEAD) ? _Size : size_t(FUZZ_EFFECT_HEAD));
	const std::string Text = (_Size > FUZZ_EFFECT_HEAD)
								 ? std::string(reinterpret_cast<const char*>(_pData) + FUZZ_EFFECT_HEAD, _Size - FUZZ_EFFECT_HEAD)
								 : std::string();
	NFxFrame::CFxAnimState S;
	memcpy(&S.m_Time, Head + 1, 4);
	memcpy(&S.m_EndTime, Head + 5, 4);
	memcpy(&S.m_Seed, Head + 9, 2);
	memcpy(&S.m_FlagWord, Head + 11, 4);
	S.m_bHolder = !(Head[15] & 1);

	NFxFrame::CFxFrame Frame(1 << 20);
	if (!Frame.IsReady())
		return 0;
	if (Head[15] & 2)
		Frame.m_OwnerVelocity = CVec3Dfp32(7.0f, -3.0f, 1.0f);
	// A posed character for the skeleton-bound effects.
	TPtr<CXR_Skeleton> spBiped = NFxBiped::MakeSkeleton();
	TPtr<CXR_SkeletonInstance> spPose = NFxBiped::MakePose(spBiped, Frame.OwnerPos());
	S.m_pSkeletonInst = spPose;
	TPtr<CXR_Model> spModel =
		NFxFrame::CFxFrame::CreateModel(g_lFxModelClasses[Head[0] % g_nFxModelClasses], Text.c_str());
	if (!spModel)
		return 0;
	int nQueued = 0;
	for (int i = 0; i < 5; i++)
	{
		Frame.Tick();
		nQueued += int(Frame.Render(spModel, S).size());
		S.m_Time += 0.05f;
	}
	return nQueued;
}
} // namespace NFuzzEffectModel

#endif
