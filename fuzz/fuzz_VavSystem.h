// Builds a particle-effect system from a line-based description and runs it a few
// frames: the values a template hands the system (limit, rate, life, damping, mass,
// flags) and the envelope texts of its emitters and modifiers come from arbitrary
// bytes. Shared by the fuzz target and the truncation test.
//
// Lines (fields separated by blanks; unknown lines are skipped):
//   S flags numparts spawnrate age damp mass   the system (numparts modulo 4096, so a
//                                              run stays short; the cap on larger
//                                              limits has tests of its own)
//   P type | D type | M type                   a position emitter, direction emitter
//                                              or modifier by element type
//   E index type text                          an envelope of the last element
//   R steps dt                                 frames to run (at most 6) and the step,
//                                              held in [0, 2] as the model holds it
#ifndef FUZZ_VAVSYSTEM_H
#define FUZZ_VAVSYSTEM_H

#include "VavEmitters.h"
#include "VavModifiers.h"
#include "VavSystem.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace NFuzzVavSystem
{
using namespace vav;

inline CVavPosEmitter* NewPosEmitter(long _Type)
{
	switch (_Type)
	{
	case VAV_EMITTER_POINT: return new CVavEmitterPoint;
	case VAV_EMITTER_SPHERE: return new CVavEmitterSphere;
	case VAV_EMITTER_CUBE: return new CVavEmitterCube;
	default: return nullptr;
	}
}

inline CVavDirEmitter* NewDirEmitter(long _Type)
{
	switch (_Type)
	{
	case VAV_EMITTER_DIR: return new CVavEmitterDir;
	case VAV_EMITTER_SPRAY: return new CVavEmitterSpray;
	default: return nullptr;
	}
}

inline CVavModifier* NewModifier(long _Type)
{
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

inline bool SpaceSound(const CFixedSpace& _S)
{
	for (int i = 0; i < 3; i++)
		if (!(_S.m_Min[i] <= 0.0f && _S.m_Max[i] >= 0.0f && _S.m_Min[i] >= -VAV_SPACE_LIMIT && _S.m_Max[i] <= VAV_SPACE_LIMIT))
			return false;
	return true;
}

// Runs the description; returns the number of particle infos read (every one of them
// finite, every space within its limits and around the origin), or -1 when one was
// not.
inline int Run(const uint8_t* _pData, size_t _Size)
{
	std::istringstream In(std::string(reinterpret_cast<const char*>(_pData), _Size));
	std::unique_ptr<CVavBasic> spSys(new CVavBasic);
	int32 Flags = 0, nParts = 0;
	fp32 Rate = 0, Age = 0, Damp = 0, Mass = 4;
	int nSteps = 0;
	fp32 Dt = 0;
	// The element the next envelope lines go to.
	// (Each is owned by the system; a later one of the same family replaces it.)
	CVavPosEmitter* pPos = nullptr;
	CVavDirEmitter* pDir = nullptr;
	CVavModifier* pMod = nullptr;
	std::string Line;
	while (std::getline(In, Line))
	{
		std::istringstream L(Line);
		std::string Tag;
		L >> Tag;
		long Type = 0;
		if (Tag == "S")
		{
			long f = 0, n = 0;
			L >> f >> n >> Rate >> Age >> Damp >> Mass;
			Flags = int32(f);
			nParts = int32(n % 4096);
		}
		else if (Tag == "P" && (L >> Type))
		{
			if (CVavPosEmitter* p = NewPosEmitter(Type))
			{
				spSys->setPosEmitter(p);
				pPos = p;
				pDir = nullptr;
				pMod = nullptr;
			}
		}
		else if (Tag == "D" && (L >> Type))
		{
			if (CVavDirEmitter* p = NewDirEmitter(Type))
			{
				spSys->setDirEmitter(p);
				pDir = p;
				pPos = nullptr;
				pMod = nullptr;
			}
		}
		else if (Tag == "M" && (L >> Type))
		{
			if (CVavModifier* p = NewModifier(Type))
			{
				spSys->addModifier(p);
				pMod = p;
				pPos = nullptr;
				pDir = nullptr;
			}
		}
		else if (Tag == "E")
		{
			long Index = 0, EnvType = 0;
			L >> Index >> EnvType;
			std::string Text;
			std::getline(L, Text);
			const size_t First = Text.find_first_not_of(' ');
			Text = (First == std::string::npos) ? std::string() : Text.substr(First);
			const int i = int(Index % 256), t = int(EnvType % 256);
			if (pMod)
				pMod->setEnvelope(t, i, Text.c_str());
			else if (pDir)
				pDir->setEnvelope(t, i, Text.c_str());
			else if (pPos)
				pPos->setEnvelope(t, i, Text.c_str());
		}
		else if (Tag == "R")
		{
			long s = 0;
			L >> s >> Dt;
			nSteps = int((s < 0 ? -s : s) % 7);
		}
	}
	spSys->setFlags(Flags);
	const CVec3Dfp32 Zero(0, 0, 0);
	spSys->init(nParts, Rate, Age, Damp, Zero, Zero, Zero, Zero);
	spSys->setMass(Mass);
	if (!(Dt >= 0.0f))
		Dt = 0.0f;
	if (Dt > 2.0f)
		Dt = 2.0f;

	int nInfos = 0;
	for (int Step = 0; Step < nSteps; Step++)
	{
		spSys->update(Dt);
		CVavParticle* p = spSys->firstParticle();
		if (p)
			p = spSys->nextParticle(p);
		for (; p; p = spSys->nextParticle(p))
		{
			CVavParticleInfo Info;
			spSys->fillParticleInfo(*p, Info);
			if (!std::isfinite(Info.x) || !std::isfinite(Info.y) || !std::isfinite(Info.z))
				return -1;
			nInfos++;
		}
		if (!SpaceSound(spSys->getPositionSpace()) || !SpaceSound(spSys->getVelocitySpace()))
			return -1;
	}
	return nInfos;
}
} // namespace NFuzzVavSystem

#endif
