// The headless sound device on its own: the calls it refuses and the codes it answers,
// failures made to order, and the capture of 8-bit, stereo and one-shot buffers.
#include "Sound/Win32_DSound/MSound_HeadlessDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
// The three controls of a plain voice, without 3-D. Buffers made with flags of 0 lack them, which
// is what the refusals for missing controls rely on.
const uint32 CTRL2D = SOUNDBUFFER_CTRLFREQUENCY | SOUNDBUFFER_CTRLPAN | SOUNDBUFFER_CTRLVOLUME;

// A secondary buffer of the device: _Bytes bytes of the format, with the flags.
TPtr<CSoundBuffer_Headless> MakeBuffer(CSoundDevice_Headless& _Dev, uint32 _Flags, const CSoundWaveFormat& _Format,
	uint32 _Bytes)
{
	// The size member keeps its default here. The description only points at the caller's format,
	// so the format must outlive the call. EXPECT is used because ASSERT cannot return from a
	// function with a value: a failed creation is recorded and the helper goes on.
	CSoundBufferDesc Desc;
	Desc.m_Flags = _Flags;
	Desc.m_BufferBytes = _Bytes;
	Desc.m_pFormat = &_Format;
	TPtr<ISoundBuffer> sp;
	EXPECT_EQ(_Dev.CreateSoundBuffer(&Desc, &sp), uint32(SOUNDRESULT_OK));
	// The tests read members of the concrete class, hence the cast. The result is built while sp
	// still holds the buffer.
	return TPtr<CSoundBuffer_Headless>(dynamic_cast<CSoundBuffer_Headless*>(sp.Get()));
}

TPtr<CSoundBuffer_Headless> MakePrimary(CSoundDevice_Headless& _Dev)
{
	CSoundBufferDesc Desc;
	// A primary is described without bytes or format, since either one gets it refused. The tests
	// take the listener from this buffer.
	Desc.m_Flags = SOUNDBUFFER_PRIMARYBUFFER | SOUNDBUFFER_CTRL3D;
	TPtr<ISoundBuffer> sp;
	EXPECT_EQ(_Dev.CreateSoundBuffer(&Desc, &sp), uint32(SOUNDRESULT_OK));
	return TPtr<CSoundBuffer_Headless>(dynamic_cast<CSoundBuffer_Headless*>(sp.Get()));
}
} // namespace

// Each refusal is a table row with a call and its exact code. After the rows have run, the state
// of the device and of spFull is compared with what it was before, so a call that answers
// correctly but still changes something is caught too.
TEST(SoundHeadlessDevice, RefusedCallsAnswerTheirCodes)
{
	TPtr<CSoundDevice_Headless> spDev = new CSoundDevice_Headless;
	CSoundDevice_Headless& Dev = *spDev;
	// One frame is 2 bytes, so the 400-byte buffers below are rings of 200 frames.
	const CSoundWaveFormat Mono16 = CSoundWaveFormat::PCM(1, 22050, 16);
	TPtr<CSoundBuffer_Headless> spPrimary = MakePrimary(Dev);
	TPtr<CSoundBuffer_Headless> spPlain = MakeBuffer(Dev, 0, Mono16, 400);
	TPtr<CSoundBuffer_Headless> spFull = MakeBuffer(Dev, CTRL2D, Mono16, 400);
	TPtr<ISoundBuffer> spOut;
	TPtr<ISoundBuffer3D> sp3D;
	TPtr<ISoundListener> spListener;
	void* p1 = nullptr;
	void* p2 = nullptr;
	uint32 n1 = 0, n2 = 0;
	// The size is left at its default, which GetCaps refuses; the next test sets it to 96 and is
	// answered.
	CSoundDeviceCaps Caps;

	// Takes the description size as an argument so that one row can pass a wrong one. The other
	// rows pass 36, so that they are refused for their own reason and not for the size.
	auto Create = [&](uint32 _DescSize, uint32 _Flags, uint32 _Bytes, const CSoundWaveFormat* _pFormat) {
		CSoundBufferDesc Desc;
		Desc.m_Size = _DescSize;
		Desc.m_Flags = _Flags;
		Desc.m_BufferBytes = _Bytes;
		Desc.m_pFormat = _pFormat;
		return Dev.CreateSoundBuffer(&Desc, &spOut);
	};
	// A copy that differs from Mono16 in the tag alone, so nothing else can cause the refusal.
	CSoundWaveFormat Adpcm = Mono16;
	Adpcm.m_FormatTag = 2;
	// A frame is 3 bytes here, and its row asks for 300 bytes, which is 100 whole frames: the
	// sample size is at fault, not the byte count.
	const CSoundWaveFormat Bits24 = CSoundWaveFormat::PCM(1, 22050, 24);
	const CSoundWaveFormat Slow = CSoundWaveFormat::PCM(1, 50, 16);
	// At 4 bytes a frame, 400 bytes are 100 whole frames, leaving the second channel as the reason
	// a 3-D buffer is refused.
	const CSoundWaveFormat Stereo16 = CSoundWaveFormat::PCM(2, 22050, 16);

	// The lambdas capture by reference and run in the loop below, in this order. Limits are tried
	// one step outside, such as 1 and -10001 for a volume range of -10000 to 0. In the wrapping
	// lock, 200 bytes from offset 300 of a 400-byte ring leave 100 bytes for a second piece, but
	// no pointers are given for it. The unlock row needs the refused locks before it to have left
	// spFull unlocked.
	const struct
	{
		const char* m_pName;
		std::function<uint32()> m_Call;
		uint32 m_Result;
	} lCases[] = {
		{"volume above 0", [&] { return spFull->SetVolume(1); }, SOUNDRESULT_INVALIDARG},
		{"volume below -10000", [&] { return spFull->SetVolume(-10001); }, SOUNDRESULT_INVALIDARG},
		{"volume without its control", [&] { return spPlain->SetVolume(-100); }, SOUNDRESULT_CONTROLUNAVAIL},
		{"pan beyond 10000", [&] { return spFull->SetPan(10001); }, SOUNDRESULT_INVALIDARG},
		{"pan without its control", [&] { return spPlain->SetPan(100); }, SOUNDRESULT_CONTROLUNAVAIL},
		{"frequency without its control", [&] { return spPlain->SetFrequency(22050); }, SOUNDRESULT_CONTROLUNAVAIL},
		{"frequency below 100 Hz", [&] { return spFull->SetFrequency(99); }, SOUNDRESULT_INVALIDARG},
		{"frequency above 200000 Hz", [&] { return spFull->SetFrequency(200001); }, SOUNDRESULT_INVALIDARG},
		{"lock at the ring's end", [&] { return spFull->Lock(400, 10, &p1, &n1, &p2, &n2, 0); }, SOUNDRESULT_INVALIDARG},
		{"lock of more than the ring", [&] { return spFull->Lock(0, 401, &p1, &n1, &p2, &n2, 0); }, SOUNDRESULT_INVALIDARG},
		{"lock of the primary", [&] { return spPrimary->Lock(0, 0, &p1, &n1, &p2, &n2, SOUNDLOCK_ENTIREBUFFER); },
			SOUNDRESULT_INVALIDARG},
		{"lock that wraps without a second piece", [&] { return spFull->Lock(300, 200, &p1, &n1, nullptr, nullptr, 0); },
			SOUNDRESULT_INVALIDARG},
		{"unlock of a buffer not locked", [&] { return spFull->Unlock(nullptr, 0, nullptr, 0); }, SOUNDRESULT_INVALIDCALL},
		{"format of a secondary buffer", [&] { return spFull->SetFormat(&Mono16); }, SOUNDRESULT_INVALIDCALL},
		{"3-D interface without 3-D", [&] { return spFull->Get3D(&sp3D); }, SOUNDRESULT_NOINTERFACE},
		{"3-D interface of the primary", [&] { return spPrimary->Get3D(&sp3D); }, SOUNDRESULT_NOINTERFACE},
		{"listener of a secondary buffer", [&] { return spFull->GetListener(&spListener); }, SOUNDRESULT_NOINTERFACE},
		{"description of another size", [&] { return Create(20, CTRL2D, 400, &Mono16); }, SOUNDRESULT_INVALIDARG},
		{"primary with bytes", [&] { return Create(36, SOUNDBUFFER_PRIMARYBUFFER, 400, nullptr); }, SOUNDRESULT_INVALIDARG},
		{"primary with a format", [&] { return Create(36, SOUNDBUFFER_PRIMARYBUFFER, 0, &Mono16); }, SOUNDRESULT_INVALIDARG},
		{"secondary without a format", [&] { return Create(36, CTRL2D, 400, nullptr); }, SOUNDRESULT_BADFORMAT},
		{"not PCM", [&] { return Create(36, CTRL2D, 400, &Adpcm); }, SOUNDRESULT_BADFORMAT},
		{"24-bit samples", [&] { return Create(36, CTRL2D, 300, &Bits24); }, SOUNDRESULT_BADFORMAT},
		{"a rate below 100 Hz", [&] { return Create(36, CTRL2D, 400, &Slow); }, SOUNDRESULT_BADFORMAT},
		{"fewer than 4 bytes", [&] { return Create(36, CTRL2D, 2, &Mono16); }, SOUNDRESULT_INVALIDARG},
		{"bytes that are no whole frames", [&] { return Create(36, CTRL2D, 401, &Mono16); }, SOUNDRESULT_INVALIDARG},
		{"3-D stereo", [&] { return Create(36, SOUNDBUFFER_CTRL3D, 400, &Stereo16); }, SOUNDRESULT_INVALIDARG},
		{"duplicate of the primary", [&] { return Dev.DuplicateSoundBuffer(spPrimary.Get(), &spOut); },
			SOUNDRESULT_INVALIDARG},
		{"duplicate of nothing", [&] { return Dev.DuplicateSoundBuffer(nullptr, &spOut); }, SOUNDRESULT_INVALIDARG},
		{"capabilities of another size", [&] { return Dev.GetCaps(&Caps); }, SOUNDRESULT_INVALIDARG},
	};
	// Counted after the helpers have made their three buffers, so any growth comes from a row of
	// the table.
	const size_t nBuffers = Dev.m_lspBuffers.size();
	for (const auto& c : lCases)
		EXPECT_EQ(c.m_Call(), c.m_Result) << c.m_pName;
	EXPECT_EQ(Dev.m_lspBuffers.size(), nBuffers); // nothing refused was made
	// These are the values spFull was created with, the frequency being the rate of its format.
	EXPECT_EQ(spFull->m_Volume, 0);
	EXPECT_EQ(spFull->m_Frequency, 22050u);
	EXPECT_FALSE(spFull->m_bLocked);
	// The primary reports both cursors at 0; a write-cursor lock starts where the device
	// writes.
	uint32 Play = 1, Write = 1;
	// Both variables start at 1, so zeros show that the call wrote them.
	EXPECT_EQ(spPrimary->GetCurrentPosition(&Play, &Write), uint32(SOUNDRESULT_OK));
	EXPECT_EQ(Play + Write, 0u);
	TPtr<CSoundBuffer_Headless> spRing = MakeBuffer(Dev, CTRL2D, Mono16, 4000);
	// Asserted, as is the lock, because p1 is used in pointer arithmetic below.
	ASSERT_EQ(spRing->Play(0, 0, SOUNDPLAY_LOOPING), uint32(SOUNDRESULT_OK));
	ASSERT_EQ(spRing->Lock(0, 10, &p1, &n1, &p2, &n2, SOUNDLOCK_FROMWRITECURSOR), uint32(SOUNDRESULT_OK));
	// 10 ms is 220.5 frames, which becomes 221 whole frames, or 442 bytes. The offset of 0 passed
	// to the lock is not used, and the clock has not advanced since Play.
	EXPECT_EQ(static_cast<uint8*>(p1) - spRing->m_plBytes->data(), 442); // 10 ms of 22050 Hz, 2 bytes a frame
	// The range itself is valid; the lock already held is the reason. The unlock that follows
	// succeeds, so the refused call did not end the first lock.
	EXPECT_EQ(spRing->Lock(0, 10, &p1, &n1, &p2, &n2, 0), uint32(SOUNDRESULT_INVALIDARG)); // locked already
	EXPECT_EQ(spRing->Unlock(p1, n1, p2, n2), uint32(SOUNDRESULT_OK));
}

// Each row runs twice, first with a failure ordered and then without one. The second run must
// succeed, which shows both that the order is used up by one call and that the failed call left
// the object usable.
TEST(SoundHeadlessDevice, AFailureMadeToOrderHitsTheNextCallOfThatNameOnly)
{
	TPtr<CSoundDevice_Headless> spDev = new CSoundDevice_Headless;
	CSoundDevice_Headless& Dev = *spDev;
	const CSoundWaveFormat Mono16 = CSoundWaveFormat::PCM(1, 22050, 16);
	TPtr<CSoundBuffer_Headless> spPrimary = MakePrimary(Dev);
	// Has the 3-D and the 2-D controls together, so one buffer can serve nearly all the rows. It
	// must be mono, as a 3-D stereo buffer is refused.
	TPtr<CSoundBuffer_Headless> sp3DBuffer = MakeBuffer(Dev, SOUNDBUFFER_CTRL3D | CTRL2D, Mono16, 400);
	TPtr<ISoundBuffer3D> sp3D;
	// Asserted because the rows call through sp3D, and later spListener, without checking them.
	ASSERT_EQ(sp3DBuffer->Get3D(&sp3D), uint32(SOUNDRESULT_OK));
	TPtr<ISoundListener> spListener;
	ASSERT_EQ(spPrimary->GetListener(&spListener), uint32(SOUNDRESULT_OK));
	uint32 Status = 0, Play = 0, Write = 0, n1 = 0, n2 = 0;
	void* p1 = nullptr;
	void* p2 = nullptr;
	CSoundWaveFormat Format;
	CSoundDeviceCaps Caps;
	Caps.m_Size = 96;
	TPtr<ISoundBuffer> spOut;
	const CSoundWaveFormat Stereo = CSoundWaveFormat::PCM(2, 22050, 16);

	// The name is also the key under which the failure is ordered, so it must match the one the
	// device looks up. Order matters: the second Lock run leaves the buffer locked, the first
	// Unlock run fails and must keep it so, and the second releases it.
	const struct
	{
		const char* m_pName;
		std::function<uint32()> m_Call;
	} lCases[] = {
		{"GetStatus", [&] { return sp3DBuffer->GetStatus(&Status); }},
		{"Play", [&] { return sp3DBuffer->Play(0, 0, 0); }},
		{"Stop", [&] { return sp3DBuffer->Stop(); }},
		{"SetVolume", [&] { return sp3DBuffer->SetVolume(-100); }},
		{"SetPan", [&] { return sp3DBuffer->SetPan(100); }},
		{"SetFrequency", [&] { return sp3DBuffer->SetFrequency(11025); }},
		{"GetCurrentPosition", [&] { return sp3DBuffer->GetCurrentPosition(&Play, &Write); }},
		{"Lock", [&] { return sp3DBuffer->Lock(0, 0, &p1, &n1, &p2, &n2, SOUNDLOCK_ENTIREBUFFER); }},
		{"Unlock", [&] { return sp3DBuffer->Unlock(p1, n1, p2, n2); }},
		{"GetFormat", [&] { return sp3DBuffer->GetFormat(&Format); }},
		{"SetFormat", [&] { return spPrimary->SetFormat(&Stereo); }},
		{"Get3D", [&] { return sp3DBuffer->Get3D(&sp3D); }},
		{"GetListener", [&] { return spPrimary->GetListener(&spListener); }},
		{"SetCooperativeLevel", [&] { return Dev.SetCooperativeLevel(reinterpret_cast<void*>(intptr_t(0x10)), 2); }},
		{"DuplicateSoundBuffer", [&] { return Dev.DuplicateSoundBuffer(sp3DBuffer.Get(), &spOut); }},
		{"GetCaps", [&] { return Dev.GetCaps(&Caps); }},
		{"SetVelocity", [&] { return sp3D->SetVelocity(1.0f, 2.0f, 3.0f, SOUND3D_IMMEDIATE); }},
		{"SetMinDistance", [&] { return sp3D->SetMinDistance(2.0f, SOUND3D_IMMEDIATE); }},
		{"SetPosition", [&] { return spListener->SetPosition(1.0f, 2.0f, 3.0f, SOUND3D_DEFERRED); }},
		{"SetDistanceFactor", [&] { return spListener->SetDistanceFactor(2.0f, SOUND3D_DEFERRED); }},
		{"CommitDeferredSettings", [&] { return spListener->CommitDeferredSettings(); }},
	};
	for (const auto& c : lCases)
	{
		Dev.m_lFailNext[c.m_pName] = SOUNDRESULT_BUFFERLOST;
		EXPECT_EQ(c.m_Call(), uint32(SOUNDRESULT_BUFFERLOST)) << c.m_pName;
		// An entry still present would mean that the call never looked for this name.
		EXPECT_TRUE(Dev.m_lFailNext.empty()) << c.m_pName;
		EXPECT_EQ(c.m_Call(), uint32(SOUNDRESULT_OK)) << c.m_pName;
	}
	// A failed call changes nothing: the values are those of the calls that succeeded.
	Dev.m_lFailNext["SetVelocity"] = SOUNDRESULT_FAIL;
	// The result was checked in the table; here the stored value counts, still the 1 set by the
	// SetVelocity row.
	sp3D->SetVelocity(9.0f, 9.0f, 9.0f, SOUND3D_IMMEDIATE);
	EXPECT_EQ(sp3DBuffer->m_Velocity[0], 1.0f);
	Dev.m_lFailNext["SetDistanceFactor"] = SOUNDRESULT_FAIL;
	spListener->SetDistanceFactor(7.0f, SOUND3D_DEFERRED);
	EXPECT_EQ(Dev.m_DistanceFactor, 2.0f);
	// The commit row ran twice, but its failed run is not counted.
	EXPECT_EQ(Dev.m_nCommits, 1);
	EXPECT_EQ(Dev.m_hWnd, reinterpret_cast<void*>(intptr_t(0x10)));
}

// Every ring holds one constant frame, so the expected capture is a level up to the end of the
// ring and zero after it.
TEST(SoundHeadlessDevice, TheCaptureMixesEveryLayoutAndAOneShotStopsAtItsEnd)
{
	const struct
	{
		const char* m_pName;
		int m_nChannels;
		int m_Bits;
		std::vector<uint8> m_lFrame; // one frame, repeated over the ring
		// Levels are fractions of full scale. 8-bit samples are unsigned around 128: 192 gives
		// 64/128 = 0.5 and 64 gives -0.5. 16-bit samples are signed, low byte first: 0x4000 is
		// 16384/32768 = 0.5 and 0xE000 is -8192/32768 = -0.25. Mono is heard at the same level on
		// both sides.
		fp32 m_Left, m_Right;
	} lCases[] = {
		{"8-bit mono", 1, 8, {192}, 0.5f, 0.5f},
		{"8-bit stereo", 2, 8, {192, 64}, 0.5f, -0.5f},
		{"16-bit stereo", 2, 16, {0x00, 0x40, 0x00, 0xE0}, 0.5f, -0.25f},
	};
	for (const auto& c : lCases)
	{
		SCOPED_TRACE(c.m_pName);
		// A new device for each case, so the capture holds this buffer alone and starts at index
		// 0.
		TPtr<CSoundDevice_Headless> spDev = new CSoundDevice_Headless;
		// The rate equals the mixer's, so captured frame n is ring frame n and no resampling blurs
		// the end.
		const CSoundWaveFormat Format = CSoundWaveFormat::PCM(c.m_nChannels, 44100, c.m_Bits);
		const uint32 Frames = 441; // 10 ms at the mixer's rate
		TPtr<CSoundBuffer_Headless> spB = MakeBuffer(*spDev, CTRL2D, Format, Frames * uint32(c.m_lFrame.size()));
		for (uint32 f = 0; f < Frames; f++)
			std::copy(c.m_lFrame.begin(), c.m_lFrame.end(), spB->m_plBytes->begin() + f * c.m_lFrame.size());
		ASSERT_EQ(spB->Play(0, 0, 0), uint32(SOUNDRESULT_OK));
		// 20 ms is 882 frames, twice the ring, so the second half shows what follows the end.
		spDev->Advance(0.02);
		const std::vector<fp32>& l = spDev->m_lCapture;
		// Left and right alternate: frame f is at 2 * f and 2 * f + 1. Asserted because fixed
		// indexes are read below.
		ASSERT_EQ(l.size(), 2u * 882);
		EXPECT_NEAR(l[0], c.m_Left, 1e-6f);
		EXPECT_NEAR(l[1], c.m_Right, 1e-6f);
		// Frame 440 is the last of the 441 in the ring, and frame 441 the first after it.
		EXPECT_NEAR(l[2 * 440], c.m_Left, 1e-6f);
		// Played once: silence after its end, and stopped at the start again.
		EXPECT_EQ(l[2 * 441], 0.0f);
		EXPECT_EQ(l[2 * 881 + 1], 0.0f);
		EXPECT_FALSE(spB->m_bPlaying);
		EXPECT_EQ(spB->m_PlayFrame, 0.0);
	}
	// Without the capture the cursors still move.
	TPtr<CSoundDevice_Headless> spDev = new CSoundDevice_Headless;
	spDev->m_bCapture = false;
	// 22050 frames of 2 bytes make a ring of one second, so half a second ends at frame 11025
	// without wrapping.
	TPtr<CSoundBuffer_Headless> spB = MakeBuffer(*spDev, CTRL2D, CSoundWaveFormat::PCM(1, 22050, 16), 22050 * 2);
	spB->Play(0, 0, SOUNDPLAY_LOOPING);
	spDev->Advance(0.5);
	EXPECT_TRUE(spDev->m_lCapture.empty());
	EXPECT_NEAR(spB->m_PlayFrame, 11025.0, 1e-6);
}
