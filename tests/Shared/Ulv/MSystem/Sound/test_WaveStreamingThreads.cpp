// A streaming thread opening waves of a container while the main thread adds waves to
// it: every read of the container's wave list and format records happens under the
// wave context's lock. Run under ThreadSanitizer (-DZDK_SANITIZE_THREAD=ON) this test
// finds any such read left outside the lock.
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"

#include "TestSupport.h"
#include "TestSystem.h"
#include "WaveSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(WaveStreamingThreads, StreamingWhileWavesAreAddedReadsUnderTheLock)
{
	NTestSupport::CSystemScope System;
	NWaveTest::CWaveContextScope WC(512);
	NTestSupport::CTempFolder Folder;
	const CStr Path(Folder.File("two.wc").c_str());
	{
		spCWaveContainer_Plain spSource = new CWaveContainer_Plain;
		spSource->AddWaveTable(NWaveTest::Ramp16(64, 1, 22050), "Low");
		spSource->AddWaveTable(NWaveTest::Ramp16(64, 2, 44100), "High");
		spSource->WriteZdk(Path);
	}
	spCWaveContainer_Plain spWCP = new CWaveContainer_Plain;
	spWCP->AddZdk(Path, false);
	const int LowID = spWCP->GetWaveID(0), HighID = spWCP->GetWaveID(1);

	// The streaming thread opens both raw waves over and over; their rates come from
	// the container's format records.
	std::atomic<bool> bStop(false);
	std::atomic<int> nOpened(0), nWrong(0);
	std::thread Streamer([&] {
		while (!bStop.load())
		{
			for (const auto& [ID, Rate] : {std::pair{LowID, 22050}, std::pair{HighID, 44100}})
			{
				spCSCC_CodecStream spStream = WC->OpenStream(ID);
				if (!spStream || !spStream->m_spCodec || spStream->m_spCodec->m_Format.GetRate() != Rate)
					nWrong++;
				nOpened++;
			}
		}
	});
	while (nOpened.load() == 0)
		std::this_thread::yield();

	// Meanwhile the main thread grows the wave list and the format records, from the
	// file and one wave at a time.
	const int nRounds = 40;
	for (int i = 0; i < nRounds; i++)
	{
		spWCP->AddZdk(Path, false);
		spWCP->AddWaveTable(NWaveTest::Ramp16(8, 1, 11025), CStr("Added%d", i));
	}
	bStop = true;
	Streamer.join();

	EXPECT_GT(nOpened.load(), 0);
	EXPECT_EQ(nWrong.load(), 0);
	EXPECT_EQ(spWCP->GetWaveCount(), 2 + nRounds * 3);
}
