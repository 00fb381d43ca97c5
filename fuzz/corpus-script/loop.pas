procedure Memo1OnBeforePrint(Sender: TfrxComponent);
begin
  while True do Memo1.Left := Memo1.Left + 1;
end;
begin end.
