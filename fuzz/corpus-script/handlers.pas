var
  Total: Integer;
  Names: String = 'x';
const
  Limit = 3;

function Twice(S: String): String;
begin
  Result := S + S;
end;

procedure MasterData1OnBeforePrint(Sender: TfrxComponent);
var
  i: Integer;
  s: String;
begin
  case Total of
    1..2: s := 'low';
    3, 4: s := 'mid';
  else
    s := Twice(Names);
  end;
  for i := 1 to Limit do Inc(Total);
  while Total > 0 do Dec(Total, 2);
  repeat Inc(i) until i > 10;
  if <DS."FIELD"> = 'A' then Memo1.Text := '[<DS."FIELD"> #n%2,2f]' else Memo1.Visible := False;
  Memo1.Font.Style := [fsBold, fsItalic];
  Memo1.Height := Memo1.Height + Engine.FreeSpace / 2;
  MasterData1.Visible := not (Engine.FinalPass and (<Page> = 1));
end;

begin
end.
