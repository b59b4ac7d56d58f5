// CWObject_Explosion: the timed effect that projectiles and spells leave where they
// blow up. When it is instanced it sends its shockwave to what is around it (leaving
// itself and up to two objects of its spawn record out) and shakes the cameras near
// it; it hands its light radius, light colour and wall mark to its models as the
// animation attributes (data words 4 and 5).
//
// Server thread for the server side; the class-static handlers read client copies.
#ifndef WOBJ_EXPLOSION_H
#define WOBJ_EXPLOSION_H

#include "WObj_Damage.h"

enum
{
	OBJMSG_CHAR_SHAKECAMERA = 0x1011, // data: the 16-byte CExplosionShake record
	EXPLOSION_SHAKE_PLAYERRANGE = 256, // above: players in the sphere; else physics objects in the cube
};

// The shake record as sent: four 32-bit floats in this order.
struct CExplosionShake
{
	fp32 m_Range;
	fp32 m_Magnitude;
	fp32 m_Duration;
	fp32 m_Speed;

	// All four above 0.
	bool IsValid() const { return m_Range > 0.0f && m_Magnitude > 0.0f && m_Duration > 0.0f && m_Speed > 0.0f; }
};
static_assert(sizeof(CExplosionShake) == 16, "the shake record is 16 bytes");

class CWObject_Explosion : public CWObject_Damage
{
	MRTC_DECLARE_WOBJECT;

public:
	CExplosionShake m_CameraShake; // "CAMERASHAKE" (range,magnitude,duration,speed) or field by field
	fp32 m_LightRadius;            // "RADIUS"
	uint32 m_LightColor;           // "LIGHTCOLOR", 0xAARRGGBB
	int32 m_WallMark;              // "WALLMARK"

	CWObject_Explosion();
	void OnCreate() override;
	void OnEvalKey(const CRegistry* _pKey) override;
	void OnFinishEvalKeys() override;
	// The damage object's step; data words 4 and 5; the shockwave; the camera shake.
	void OnInitInstance_Args(const mint* _pArgs, int _nArgs) override;

	// Data word 4: trunc(radius x 255) in the low 16 bits, the wall mark above.
	static int32 PackLight(fp32 _Radius, int32 _WallMark);
	// Sends a valid shake centred on _Center from _iOwner (nothing for an invalid one).
	static void SendCameraShake(CWorld_Server* _pWServer, const CExplosionShake& _Shake, const CVec3Dfp32& _Center,
		int _iOwner);

	// The effect model's render without the wait-to-spawn test.
	static void OnClientRender(CWObject_Client* _pObj, CWorld_Client* _pWClient, CXR_Engine* _pEngine);
};

#endif
